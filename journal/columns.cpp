#include "journal/columns.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/true_peaks.h"

namespace journal {

namespace {

// Four levels at once, in the vectors GCC and Clang both provide (SSE2 on
// x86-64, NEON on ARM): a year of ten colonies is 176 million magnitudes.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
using Unsigneds = std::uint32_t __attribute__((vector_size(16)));
using Doubles = double __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

template <class To, class From> To BitsOf(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// ln(x) as Cephes' logf computes it (x = (1 + f) 2^e with 1 + f in
// [sqrt(1/2), sqrt(2)), a polynomial in f, ln 2 in two parts), then scaled to
// dB in double, so the level is rounded once.
void FourLevelsDb(const double* magnitudes, float* levelDb) {
    Doubles low, high;
    std::memcpy(&low, magnitudes, sizeof low);
    std::memcpy(&high, magnitudes + 2, sizeof high);
    const FloatPair l = __builtin_convertvector(low, FloatPair);
    const FloatPair h = __builtin_convertvector(high, FloatPair);
    const Floats x = {l[0], l[1], h[0], h[1]};
    const Unsigneds sqrtHalf = {0x3f3504f3u, 0x3f3504f3u, 0x3f3504f3u, 0x3f3504f3u};
    // The offset by sqrt(1/2)'s bits carries into the exponent exactly where
    // the mantissa passes sqrt(2): no branch. Unsigned, so that it wraps for
    // what the floor takes anyway (negative, zero, NaN).
    const Unsigneds u = BitsOf<Unsigneds>(x) - sqrtHalf;
    const Floats e = __builtin_convertvector(BitsOf<Ints>(u) >> 23, Floats);
    const Floats f = BitsOf<Floats>((u & 0x007fffffu) + sqrtHalf) - 1.0f;
    const Floats z = f * f;
    Floats p = f * 7.0376836292e-2f - 1.1514610310e-1f;
    p = p * f + 1.1676998740e-1f;
    p = p * f - 1.2420140846e-1f;
    p = p * f + 1.4249322787e-1f;
    p = p * f - 1.6668057665e-1f;
    p = p * f + 2.0000714765e-1f;
    p = p * f - 2.4999993993e-1f;
    p = p * f + 3.3333331174e-1f;
    const Floats y = f * z * p + e * -2.12194440e-4f - 0.5f * z;
    const Floats ln = f + y + e * 0.693359375f;
    constexpr double kDbPerLn = 8.68588963806503655302; // 20 / ln(10)
    const Doubles db0 = Doubles{ln[0], ln[1]} * kDbPerLn;
    const Doubles db1 = Doubles{ln[2], ln[3]} * kDbPerLn;
    const Floats db = {static_cast<float>(db0[0]), static_cast<float>(db0[1]),
                       static_cast<float>(db1[0]), static_cast<float>(db1[1])};
    // Chosen, not branched to: above the largest float it is +inf itself;
    // at or below 1e-12, or NaN, the floor.
    const Ints huge = x > std::numeric_limits<float>::max();
    const Ints above = x > 1e-12f;
    const Floats floorDb = {-240.0f, -240.0f, -240.0f, -240.0f};
    const Ints chosen = (((BitsOf<Ints>(db) & ~huge) | (BitsOf<Ints>(x) & huge)) & above) |
                        (BitsOf<Ints>(floorDb) & ~above);
    std::memcpy(levelDb, &chosen, sizeof chosen);
}

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

Query ColonyQuery(const std::string& colony, std::optional<Kind> kind,
                  std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs,
                  bool withMagnitudes) {
    Query q;
    q.colonies = {colony}; // one colony: read in its index's order, no sort
    q.kind = kind;
    q.fromMs = fromMs;
    q.toMs = toMs;
    q.withMagnitudes = withMagnitudes;
    q.headsOnly = true; // a time axis and a heat map need no more
    return q;
}

// The width of an entry's bin in true hertz, as every view of the journal
// draws it (analysis::EntryScale).
double TrueHzPerBin(const Entry& e) {
    return analysis::EntryScale(e.sampleRate, e.hzPerBin).hzPerBin;
}

} // namespace

void LevelsDbOf(const double* magnitudes, float* levelDb, std::size_t n) {
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4)
        FourLevelsDb(magnitudes + k, levelDb + k);
    if (k == n) return;
    // The last few with ones beside them: the same arithmetic, bit for bit.
    double rest[4] = {1.0, 1.0, 1.0, 1.0};
    float levels[4];
    std::copy(magnitudes + k, magnitudes + n, rest);
    FourLevelsDb(rest, levels);
    std::copy(levels, levels + (n - k), levelDb + k);
}

float LevelDbOf(double magnitude) {
    float level = 0.0f;
    LevelsDbOf(&magnitude, &level, 1);
    return level;
}

std::vector<EntryHead> ReadHeads(Journal& journal, const std::string& colony, Kind kind,
                                 std::optional<std::int64_t> fromMs,
                                 std::optional<std::int64_t> toMs) {
    std::vector<EntryHead> heads;
    journal.ForEach(ColonyQuery(colony, kind, fromMs, toMs, false), [&](const Entry& e) {
        // Every stored entry holds the 503 magnitudes (Append refuses others).
        heads.push_back({e.id, e.timeMs, TrueHzPerBin(e), kBinCount, e.kind});
    });
    return heads;
}

std::vector<std::vector<EntryHead>>
ReadHeads(Journal& journal, const std::vector<std::string>& colonies, std::optional<Kind> kind,
          std::optional<std::int64_t> fromMs, std::optional<std::int64_t> toMs) {
    std::vector<std::vector<EntryHead>> heads(colonies.size());
    if (colonies.empty()) return heads;
    Query q = ColonyQuery(colonies.front(), kind, fromMs, toMs, false);
    q.colonies = colonies;
    journal.ForEach(q, [&](const Entry& e) {
        for (std::size_t i = 0; i < colonies.size(); ++i)
            if (colonies[i] == e.colony)
                heads[i].push_back({e.id, e.timeMs, TrueHzPerBin(e), kBinCount, e.kind});
    });
    return heads;
}

std::int64_t TypicalSpacingMs(const std::vector<EntryHead>& heads) {
    if (heads.size() < 2) return 0;
    std::vector<std::int64_t> d;
    d.reserve(heads.size() - 1);
    for (std::size_t i = 1; i < heads.size(); ++i)
        d.push_back(heads[i].timeMs - heads[i - 1].timeMs);
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2), d.end());
    return std::max<std::int64_t>(d[d.size() / 2], 0);
}

ColumnLayout PlanColumns(const std::vector<EntryHead>& heads, std::int64_t fromMs,
                         std::int64_t toMs, int maxColumns) {
    ColumnLayout g;
    g.fromMs = fromMs;
    g.toMs = toMs;
    g.maxColumns = maxColumns;
    const std::int64_t span = std::max<std::int64_t>(toMs - fromMs, 1);
    g.spacingMs = TypicalSpacingMs(heads);
    const std::int64_t perColumn = (span + maxColumns - 1) / std::max(maxColumns, 1);
    g.columnMs = std::max<std::int64_t>({perColumn, g.spacingMs, 1});
    g.columns = static_cast<int>((span + g.columnMs - 1) / g.columnMs);

    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    double step = low;
    for (const auto& e : heads) {
        if (e.hzPerBin <= 0.0 || e.bins <= 0) continue;
        low = std::min(low, e.FrequencyOf(0));
        high = std::max(high, e.FrequencyOf(static_cast<std::size_t>(e.bins) - 1));
        step = std::min(step, e.hzPerBin);
    }
    if (!std::isfinite(low)) return g; // nothing to draw: no rows
    g.lowHz = low;
    g.rowHz = step;
    g.rows = std::min(4096, static_cast<int>(std::lround((high - low) / step)) + 1);
    return g;
}

ColumnSums::ColumnSums(const ColumnLayout& layout)
    : layout_(layout),
      sum_(static_cast<std::size_t>(layout.columns) * static_cast<std::size_t>(layout.rows), 0.0f),
      count_(sum_.size(), 0), newest_(static_cast<std::size_t>(layout.columns), kNone) {}

void ColumnSums::Add(std::int64_t timeMs, double hzPerBin, const float* levelDb, std::size_t bins) {
    const ColumnLayout& g = layout_;
    if (timeMs < g.fromMs || timeMs >= g.toMs || bins == 0 || hzPerBin <= 0.0 || g.rows == 0)
        return;
    const auto col = static_cast<std::size_t>((timeMs - g.fromMs) / g.columnMs);
    if (col >= static_cast<std::size_t>(g.columns)) return;
    newest_[col] = std::max(newest_[col], timeMs);
    const auto rows = static_cast<std::size_t>(g.rows);
    float* s = &sum_[col * rows];
    std::uint32_t* c = &count_[col * rows];
    const double first = static_cast<double>(kFirstBin) * hzPerBin;
    if (hzPerBin == g.rowHz && first == g.lowHz) {
        const std::size_t n = std::min(bins, rows);
        for (std::size_t r = 0; r < n; ++r) {
            s[r] += levelDb[r];
            ++c[r];
        }
        return;
    }
    // Another scale: each row takes the entry's nearest bin.
    for (int r = 0; r < g.rows; ++r) {
        const long long k = std::llround(g.RowHz(r) / hzPerBin) - kFirstBin;
        if (k < 0 || k >= static_cast<long long>(bins)) continue;
        s[r] += levelDb[static_cast<std::size_t>(k)];
        ++c[r];
    }
}

std::vector<float> ColumnSums::Means() const {
    std::vector<float> means(sum_.size(), std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 0; i < sum_.size(); ++i)
        if (count_[i]) means[i] = sum_[i] / static_cast<float>(count_[i]);
    return means;
}

std::vector<float> ColumnSums::TakeMeans() {
    for (std::size_t i = 0; i < sum_.size(); ++i)
        sum_[i] = count_[i] ? sum_[i] / static_cast<float>(count_[i])
                            : std::numeric_limits<float>::quiet_NaN();
    std::vector<std::uint32_t>().swap(count_);
    return std::move(sum_);
}

ColumnLevels ReadColumnLevels(Journal& journal, const std::string& colony, Kind kind,
                              const ColumnLayout& layout, const LevelVisitor& visit) {
    ColumnSums sums(layout);
    ColumnLevels out;
    std::vector<float> levels;
    journal.ForEach(ColonyQuery(colony, kind, layout.fromMs, layout.toMs, true),
                    [&](const Entry& e) {
                        levels.resize(e.magnitudes.size());
                        LevelsDbOf(e.magnitudes.data(), levels.data(), levels.size());
                        sums.Add(e.timeMs, TrueHzPerBin(e), levels.data(), levels.size());
                        ++out.entries;
                        if (visit) visit(e, levels);
                    });
    out.layout = layout;
    out.means = sums.Means();
    out.newestMs = sums.Newest();
    return out;
}

namespace {

// One thread's share of the colonies: the entries read for them, waiting in
// batches (handing entries over one by one would cost more in waking threads
// than in summing them).
// A batch's entries are assigned over those of a batch done with, so their
// arrays are allocated once, not for every entry.
struct Batch {
    std::vector<std::pair<std::size_t, Entry>> items; // colony index, entry
    std::size_t size = 0;                             // items in use
};
struct Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> queue;
    std::vector<Batch> spare; // done with, for the reading thread to fill again
    bool done = false;        // nothing more will come
    std::exception_ptr failed;
    std::thread thread;
    Batch filling; // the reading thread's, not yet handed over
};

// Entries per batch, and batches waiting per thread at most: the reading
// waits beyond, so memory stays bounded whatever the journal holds.
constexpr std::size_t kBatch = 64;
constexpr std::size_t kQueued = 8;

// One sum per colony's layout, and the union of their time ranges.
std::vector<ColumnSums> SumsFor(const std::vector<ColumnLayout>& layouts, std::int64_t* from,
                                std::int64_t* to) {
    std::vector<ColumnSums> sums;
    sums.reserve(layouts.size());
    *from = std::numeric_limits<std::int64_t>::max();
    *to = std::numeric_limits<std::int64_t>::min();
    for (const auto& l : layouts) {
        sums.emplace_back(l);
        *from = std::min(*from, l.fromMs);
        *to = std::max(*to, l.toMs);
    }
    return sums;
}

} // namespace

std::vector<ColumnLevels> ReadColumnLevels(Journal& journal,
                                           const std::vector<std::string>& colonies, Kind kind,
                                           const std::vector<ColumnLayout>& layouts,
                                           const ColonyLevelVisitor& visit, int threads) {
    std::vector<ColumnLevels> out(colonies.size());
    if (colonies.empty()) return out;
    std::int64_t from = 0, to = 0;
    std::vector<ColumnSums> sums = SumsFor(layouts, &from, &to);
    const std::size_t n =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1, colonies.size());
    std::vector<Worker> workers(n);
    auto work = [&](Worker& w) {
        std::vector<float> levels;
        std::unique_lock lock(w.mutex);
        for (;;) {
            w.changed.wait(lock, [&] { return w.done || !w.queue.empty(); });
            if (w.queue.empty()) return;
            Batch batch = std::move(w.queue.front());
            w.queue.pop_front();
            lock.unlock();
            w.changed.notify_all();
            try {
                for (std::size_t i = 0; i < batch.size; ++i) {
                    const auto& [c, e] = batch.items[i];
                    if (w.failed) break;
                    levels.resize(e.magnitudes.size());
                    LevelsDbOf(e.magnitudes.data(), levels.data(), levels.size());
                    sums[c].Add(e.timeMs, TrueHzPerBin(e), levels.data(), levels.size());
                    const auto& l = sums[c].layout();
                    if (e.timeMs >= l.fromMs && e.timeMs < l.toMs) ++out[c].entries;
                    if (visit) visit(c, e, levels);
                }
            } catch (...) {
                std::lock_guard failing(w.mutex);
                w.failed = std::current_exception();
            }
            lock.lock();
            batch.size = 0;
            w.spare.push_back(std::move(batch));
        }
    };
    auto handOver = [&](Worker& w) {
        std::unique_lock lock(w.mutex);
        w.changed.wait(lock, [&] { return w.queue.size() < kQueued || w.failed; });
        if (w.failed) std::rethrow_exception(w.failed);
        w.queue.push_back(std::move(w.filling));
        w.filling = {};
        if (!w.spare.empty()) {
            w.filling = std::move(w.spare.back());
            w.spare.pop_back();
        }
        lock.unlock();
        w.changed.notify_all();
    };
    for (auto& w : workers)
        w.thread = std::thread(work, std::ref(w));
    auto finish = [&] {
        for (auto& w : workers) {
            {
                std::lock_guard lock(w.mutex);
                w.done = true;
            }
            w.changed.notify_all();
        }
        for (auto& w : workers)
            w.thread.join();
    };
    try {
        Query q = ColonyQuery(colonies.front(), kind, from, to, true);
        q.colonies = colonies;
        journal.ForEach(q, [&](const Entry& e) {
            for (std::size_t c = 0; c < colonies.size(); ++c) {
                if (colonies[c] != e.colony) continue;
                Worker& w = workers[c % n];
                Batch& b = w.filling;
                if (b.size < b.items.size()) {
                    b.items[b.size].first = c;
                    b.items[b.size].second = e; // into the arrays it has
                } else {
                    b.items.emplace_back(c, e);
                }
                if (++b.size >= kBatch) handOver(w);
            }
        });
        for (auto& w : workers)
            if (w.filling.size > 0) handOver(w);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    for (auto& w : workers)
        if (w.failed) std::rethrow_exception(w.failed);
    for (std::size_t c = 0; c < colonies.size(); ++c) {
        out[c].layout = layouts[c];
        out[c].means = sums[c].Means();
        out[c].newestMs = sums[c].Newest();
    }
    return out;
}

namespace {

// Thrown into a slice's reading once another slice has failed: no use reading on.
struct Stopped {};

// Runs body(slice, journal, stop) for slices 0..n-1 at once: slice 0 on this
// thread with `main`, every other on a thread of its own with its reader, or
// with `main`, one at a time, where it has none. The first failure is passed
// on once every slice has ended; `stop` tells the others to end early.
void RunSlices(Journal& main, const std::vector<Journal*>& readers, std::size_t n,
               const std::function<void(std::size_t, Journal&, const std::atomic<bool>&)>& body) {
    std::mutex onMain, failing;
    std::exception_ptr failed;
    std::atomic<bool> stop{false};
    auto run = [&](std::size_t s) {
        try {
            Journal* own = s == 0 || s > readers.size() ? nullptr : readers[s - 1];
            if (own) {
                body(s, *own, stop);
            } else {
                std::lock_guard lock(onMain);
                body(s, main, stop);
            }
        } catch (const Stopped&) {
        } catch (...) {
            std::lock_guard lock(failing);
            if (!failed) failed = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here{0}; // on this thread: slice 0, and any no thread was had for
    threads.reserve(n);
    for (std::size_t s = 1; s < n; ++s)
        try {
            threads.emplace_back(run, s);
        } catch (const std::system_error&) {
            here.push_back(s);
        }
    for (const std::size_t s : here)
        run(s);
    for (auto& t : threads)
        t.join();
    if (failed) std::rethrow_exception(failed);
}

// The slices over [from, to): as many as asked, fewer for a range too short.
std::size_t SliceCount(const ReaderPool& pool, std::int64_t from, std::int64_t to) {
    if (to <= from) return 1;
    const auto span = static_cast<std::uint64_t>(to - from);
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(span, 1, static_cast<std::uint64_t>(pool.slices())));
}

std::int64_t Cut(std::int64_t from, std::int64_t to, std::size_t s, std::size_t n) {
    return from + static_cast<std::int64_t>(static_cast<std::uint64_t>(to - from) / n * s);
}

} // namespace

std::vector<Journal*> ReaderPool::Readers(Journal& main) {
    readers_.resize(static_cast<std::size_t>(slices_ - 1));
    std::vector<Journal*> out;
    for (auto& r : readers_) {
        // One that cannot be opened now leaves its slice to `main`.
        if (!r) try {
                r = main.OpenReader();
            } catch (const std::exception&) {
                r.reset();
            }
        out.push_back(r.get());
    }
    return out;
}

std::vector<std::vector<EntryHead>>
ReadHeads(Journal& journal, ReaderPool& pool, const std::vector<std::string>& colonies,
          std::optional<Kind> kind, std::optional<std::int64_t> fromMs,
          std::optional<std::int64_t> toMs, std::int64_t splitFromMs, std::int64_t splitToMs) {
    const std::int64_t lo = std::max(splitFromMs, fromMs.value_or(splitFromMs));
    const std::int64_t hi = std::min(splitToMs, toMs.value_or(splitToMs));
    const std::size_t n = colonies.empty() ? 1 : SliceCount(pool, lo, hi);
    if (n == 1) return ReadHeads(journal, colonies, kind, fromMs, toMs);
    std::vector<std::vector<std::vector<EntryHead>>> slices(n);
    RunSlices(journal, pool.Readers(journal), n,
              [&](std::size_t s, Journal& j, const std::atomic<bool>&) {
                  slices[s] = ReadHeads(j, colonies, kind, s == 0 ? fromMs : Cut(lo, hi, s, n),
                                        s + 1 == n ? toMs : Cut(lo, hi, s + 1, n));
              });
    std::vector<std::vector<EntryHead>> heads(colonies.size());
    for (std::size_t c = 0; c < colonies.size(); ++c) {
        std::size_t total = 0;
        for (const auto& slice : slices)
            total += slice[c].size();
        heads[c].reserve(total);
        for (auto& slice : slices) {
            heads[c].insert(heads[c].end(), slice[c].begin(), slice[c].end());
            std::vector<EntryHead>().swap(slice[c]);
        }
    }
    return heads;
}

std::vector<ColumnLevels> ReadColumnLevels(Journal& journal, ReaderPool& pool,
                                           const std::vector<std::string>& colonies, Kind kind,
                                           const std::vector<ColumnLayout>& layouts,
                                           const std::vector<std::vector<EntryHead>>& heads,
                                           const PlacedLevelVisitor& visit) {
    std::vector<ColumnLevels> out(colonies.size());
    if (colonies.empty()) return out;
    std::int64_t from = 0, to = 0;
    std::vector<ColumnSums> sums = SumsFor(layouts, &from, &to);
    if (to <= from) { // no time: nothing to read
        for (std::size_t c = 0; c < colonies.size(); ++c) {
            out[c].layout = layouts[c];
            out[c].newestMs = sums[c].Newest();
            out[c].means = sums[c].TakeMeans();
        }
        return out;
    }
    const std::size_t n = SliceCount(pool, from, to);
    // Each colony's cuts between slices fall between its columns (or outside
    // its range), so every column is summed by one slice, in order.
    std::vector<std::vector<std::int64_t>> cut(colonies.size(), std::vector<std::int64_t>(n + 1));
    std::vector<std::vector<std::size_t>> place(colonies.size(), std::vector<std::size_t>(n + 1));
    for (std::size_t c = 0; c < colonies.size(); ++c) {
        const ColumnLayout& l = layouts[c];
        for (std::size_t s = 0; s <= n; ++s) {
            std::int64_t b = s == 0 ? from : s == n ? to : Cut(from, to, s, n);
            if (s > 0 && s < n && b > l.fromMs && b < l.toMs && l.columnMs > 0)
                b = l.fromMs + (b - l.fromMs + l.columnMs - 1) / l.columnMs * l.columnMs;
            b = std::clamp(b, from, to);
            if (s > 0) b = std::max(b, cut[c][s - 1]);
            cut[c][s] = b;
            place[c][s] = static_cast<std::size_t>(
                std::lower_bound(heads[c].begin(), heads[c].end(), b,
                                 [](const EntryHead& h, std::int64_t t) { return h.timeMs < t; }) -
                heads[c].begin());
        }
    }
    RunSlices(journal, pool.Readers(journal), n,
              [&](std::size_t s, Journal& j, const std::atomic<bool>& stop) {
                  std::int64_t qFrom = to, qTo = from;
                  for (std::size_t c = 0; c < colonies.size(); ++c) {
                      qFrom = std::min(qFrom, cut[c][s]);
                      qTo = std::max(qTo, cut[c][s + 1]);
                  }
                  std::vector<std::size_t> next(colonies.size());
                  for (std::size_t c = 0; c < colonies.size(); ++c)
                      next[c] = place[c][s];
                  if (qFrom < qTo) {
                      Query q = ColonyQuery(colonies.front(), kind, qFrom, qTo, true);
                      q.colonies = colonies;
                      std::vector<float> levels;
                      j.ForEach(q, [&](const Entry& e) {
                          if (stop.load(std::memory_order_relaxed)) throw Stopped{};
                          bool converted = false;
                          for (std::size_t c = 0; c < colonies.size(); ++c) {
                              if (colonies[c] != e.colony || e.timeMs < cut[c][s] ||
                                  e.timeMs >= cut[c][s + 1])
                                  continue;
                              // Not among the heads: written since they were read.
                              std::size_t& p = next[c];
                              if (p >= place[c][s + 1] || heads[c][p].id != e.id) continue;
                              if (!converted) {
                                  levels.resize(e.magnitudes.size());
                                  LevelsDbOf(e.magnitudes.data(), levels.data(), levels.size());
                                  converted = true;
                              }
                              sums[c].Add(e.timeMs, TrueHzPerBin(e), levels.data(), levels.size());
                              if (visit) visit(c, p, e, levels);
                              ++p;
                          }
                      });
                  }
                  for (std::size_t c = 0; c < colonies.size(); ++c)
                      if (next[c] != place[c][s + 1])
                          throw Error(Error::Reason::Other, Error::Action::Read, Error::Fact::None,
                                      j.Describe(), "entries read a moment before are not there");
              });
    for (std::size_t c = 0; c < colonies.size(); ++c) {
        const ColumnLayout& l = layouts[c];
        const auto at = [&](std::int64_t t) {
            return std::lower_bound(
                heads[c].begin(), heads[c].end(), t,
                [](const EntryHead& h, std::int64_t x) { return h.timeMs < x; });
        };
        out[c].entries = at(l.toMs) - at(l.fromMs);
        out[c].layout = l;
        out[c].newestMs = sums[c].Newest();
        out[c].means = sums[c].TakeMeans();
    }
    return out;
}

} // namespace journal
