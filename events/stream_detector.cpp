/*
 * Finds tonal pulses and sudden broadband knocks in a stream of samples and turns them into
 * events. Input is low-pass filtered and decimated into a ring, and every quarter frame an FFT of
 * the ring is compared with usual levels that slowly follow the sound. Peaks above them join into
 * pulses, pulses into a train, and a train with enough pulses into a bout; bouts and knocks both
 * go through report, which extends an open event or raises a new one. All this state carries over
 * between calls, so samples must come in order, and Finish comes last to close what is still open.
 */
#include "events/stream_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace events {

namespace {

// The decimated rate is kept at or above this (piping's harmonics and some
// room below the filter's edge).
constexpr double kLeastRate = 2700.0;
constexpr double kFrameSeconds = 0.045;
// Keeps the logarithm finite: zero power reads as -300 dB.
constexpr double kTiny = 1e-30;

double Db(double power) {
    return 10.0 * std::log10(power + kTiny);
}

// Reorders the caller's vector. With an even count it gives the upper of the two middle values (of
// four, the third smallest), and 0 when empty.
double Median(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Index into the per-kind state that report keeps, so a toot, a quack and a disturbance can each
// have an event open at once.
std::size_t Slot(Kind kind) {
    return kind == Kind::Toot ? 0 : kind == Kind::Quack ? 1 : 2;
}

} // namespace

StreamDetector::StreamDetector(std::int32_t colony, double sampleRate, std::int64_t startMs,
                               StreamOptions options)
    : colony_(colony), inputRate_(sampleRate > 0.0 ? sampleRate : kLeastRate), startMs_(startMs),
      options_(options) {
    // Rounding down keeps the new rate at or above kLeastRate: 44100 Hz gives 16 and 2756.25 Hz.
    // Input already slower than that is left undecimated.
    decim_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(inputRate_ / kLeastRate));
    rate_ = inputRate_ / decim_;
    if (decim_ > 1) {
        // A Blackman-windowed sinc with its edge at 0.42 of the new rate:
        // what would fold onto the pulses' band is 60 dB down.
        const std::int32_t length = 8 * decim_ + 1;
        // In cycles per input sample. The length is odd, so the middle is a whole number and x
        // meets exactly 0 once, where the sinc needs its limit value.
        const double cutoff = 0.42 * rate_ / inputRate_;
        const double middle = 0.5 * (length - 1);
        taps_.resize(static_cast<std::size_t>(length));
        double sum = 0.0;
        for (std::int32_t n = 0; n < length; ++n) {
            const double x = n - middle;
            const double sinc =
                x == 0.0 ? 2.0 * cutoff
                         : std::sin(2.0 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
            const double phase = 2.0 * std::numbers::pi * n / (length - 1);
            const double blackman = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
            taps_[static_cast<std::size_t>(n)] = static_cast<float>(sinc * blackman);
            sum += sinc * blackman;
        }
        // Taps that sum to 1 pass a steady level unchanged, so levels don't depend on the
        // decimation.
        for (float& t : taps_)
            t = static_cast<float>(t / sum);
        history_.assign(2 * taps_.size(), 0.0f);
    }
    // The transform halves the frame again and again, so its length must be a power of two: at
    // 2756.25 Hz, 0.045 s is 124.03 samples, which gives a frame of 128 and a hop of 32 (11.6 ms).
    frame_ = 16;
    while (frame_ < kFrameSeconds * rate_)
        frame_ *= 2;
    hop_ = frame_ / 4;
    ring_.assign(static_cast<std::size_t>(frame_), 0.0f);
    window_.resize(static_cast<std::size_t>(frame_));
    for (std::int32_t n = 0; n < frame_; ++n)
        window_[static_cast<std::size_t>(n)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / frame_));
    fft_.resize(static_cast<std::size_t>(frame_));
    twiddles_.resize(static_cast<std::size_t>(frame_ / 2));
    for (std::int32_t k = 0; k < frame_ / 2; ++k)
        twiddles_[static_cast<std::size_t>(k)] =
            std::polar(1.0f, static_cast<float>(-2.0 * std::numbers::pi * k / frame_));
    reversed_.resize(static_cast<std::size_t>(frame_));
    std::int32_t bits = 0;
    while ((1 << bits) < frame_)
        ++bits;
    // The transform works in place and needs its input in bit-reversed order: with 128 points (7
    // bits), sample 1 goes to slot 64.
    for (std::int32_t i = 0; i < frame_; ++i) {
        std::uint32_t r = 0;
        for (std::int32_t b = 0; b < bits; ++b)
            r |= ((static_cast<std::uint32_t>(i) >> b) & 1u) << (bits - 1 - b);
        reversed_[static_cast<std::size_t>(i)] = r;
    }
    // With 128 points at 2756.25 Hz a bin is 21.5 Hz wide, so the band runs from bin 5 to bin 53,
    // the filter's edge. Pulse bins stop one below the top, so a peak there has both neighbours
    // inside the band.
    const double binHz = rate_ / frame_;
    const std::int32_t top = static_cast<std::int32_t>(0.42 * rate_ / binHz);
    lowBin_ = static_cast<std::int32_t>(std::ceil(100.0 / binHz));
    highBin_ = std::min(frame_ / 2 - 1, top);
    pulseLow_ =
        std::max(lowBin_, static_cast<std::int32_t>(std::ceil(options_.pulseLowHz / binHz)));
    pulseHigh_ = std::min(highBin_ - 1, static_cast<std::int32_t>(options_.pulseHighHz / binHz));
    db_.resize(static_cast<std::size_t>(frame_ / 2 + 1));
}

// The centre of frame f, in seconds of input since the start. At 44100 Hz the first centre is 64 /
// 2756.25 = 23.2 ms, less 49 / 44100 = 1.1 ms for the filter, so 22.1 ms.
double StreamDetector::timeOfFrame(std::int64_t f) const {
    // Decimated sample j stands for input (j + 1) * decim_ - 1, less the
    // filter's delay.
    const double delay = taps_.empty() ? 0.0 : 0.5 * static_cast<double>(taps_.size() - 1);
    const double offset = (decim_ - 1 - delay) / inputRate_;
    return (static_cast<double>(f * hop_) + 0.5 * frame_) / rate_ + offset;
}

// Time is counted in samples, not read from a clock: samples left out of Push would make all later
// times too early.
std::int64_t StreamDetector::msOf(double seconds) const {
    return startMs_ + std::llround(seconds * 1000.0);
}

// How the stream is cut into calls makes no difference to what is found; a call that completes no
// frame returns nothing.
std::vector<Change> StreamDetector::Push(std::span<const float> samples) {
    std::vector<Change> changes;
    const std::size_t length = taps_.size();
    for (const float x : samples) {
        float y = x;
        if (decim_ > 1) {
            // The history is kept twice over so that the last `length` inputs
            // are always one straight run.
            history_[historyAt_] = x;
            history_[historyAt_ + length] = x;
            historyAt_ = historyAt_ + 1 == length ? 0 : historyAt_ + 1;
            ++inputs_;
            // The filter runs just for the samples that are kept. The first ones still see the
            // zeros the history began with.
            if (inputs_ % decim_ != 0) continue;
            // With a length of 3, an input written to slots 0 and 3 moves historyAt_ to 1, and the
            // run 1, 2, 3 ends with that newest input.
            const float* h = history_.data() + historyAt_; // oldest first
            float acc = 0.0f;
            for (std::size_t n = 0; n < length; ++n)
                acc += taps_[length - 1 - n] * h[n];
            y = acc;
        }
        ring_[static_cast<std::size_t>(decimated_ % frame_)] = y;
        ++decimated_;
        // Frame number n thus begins at decimated sample n * hop_, which timeOfFrame relies on.
        if (decimated_ >= frame_ && (decimated_ - frame_) % hop_ == 0) frame(changes);
    }
    return changes;
}

// The order matters: knock and pulse are judged against the usual levels before this frame changes
// them, frames_ must still be this frame's number while the trackers run, and endStale comes last
// so that a report made now can still extend its event.
void StreamDetector::frame(std::vector<Change>& changes) {
    transform();
    const double totalDb = Db(levels());
    const double now = timeOfFrame(frames_);
    const std::int64_t nowMs = msOf(now);

    const double backgroundFrames = options_.backgroundSeconds * rate_ / hop_;
    // The first frame is its own reference, which also gives usualDb_ its size.
    if (frames_ == 0) {
        usualDb_ = db_;
        usualTotalDb_ = totalDb;
    }
    const double medianExcess = medianExcessDb();
    // Nothing is looked for until the usual levels have settled.
    const bool settled = static_cast<double>(frames_) >= backgroundFrames;
    // Both tests are needed: a single loud tone can lift the total, but the median moves only when
    // about half the band rises.
    const bool knock = settled && totalDb - usualTotalDb_ >= options_.knockDb &&
                       medianExcess >= options_.knockSpreadDb;
    std::optional<Candidate> candidate;
    // A knock frame has no candidate, so trackPulse counts it as missed.
    if (!knock && settled) candidate = findPulse(medianExcess);
    if (!knock) followUsual(candidate, totalDb, backgroundFrames);
    trackPulse(candidate, now, changes);
    trackKnock(knock, nowMs, totalDb, changes);
    ++frames_;
    endStale(nowMs, changes);
}

void StreamDetector::transform() {
    const std::int64_t first = decimated_ - frame_;
    for (std::int32_t n = 0; n < frame_; ++n) {
        const float v = ring_[static_cast<std::size_t>((first + n) % frame_)];
        fft_[reversed_[static_cast<std::size_t>(n)]] = {v * window_[static_cast<std::size_t>(n)],
                                                        0.0f};
    }
    // Stages of growing size reuse one twiddle table: at size 8 of 128 the stride is 16, so
    // entries 0, 16, 32 and 48 serve.
    for (std::int32_t size = 2; size <= frame_; size *= 2) {
        const std::int32_t half = size / 2, stride = frame_ / size;
        for (std::int32_t start = 0; start < frame_; start += size)
            for (std::int32_t k = 0; k < half; ++k) {
                auto& a = fft_[static_cast<std::size_t>(start + k)];
                auto& b = fft_[static_cast<std::size_t>(start + k + half)];
                const std::complex<float> t = b * twiddles_[static_cast<std::size_t>(k * stride)];
                b = a - t;
                a += t;
            }
    }
}

// Fills db_ for the whole spectrum but returns the power (not dB) of the band alone, so rumble
// below 100 Hz and the filter's slope don't count towards a knock.
double StreamDetector::levels() {
    double total = 0.0;
    for (std::int32_t k = 0; k <= frame_ / 2; ++k) {
        const double p = std::norm(fft_[static_cast<std::size_t>(k)]);
        db_[static_cast<std::size_t>(k)] = Db(p);
        if (k >= lowBin_ && k <= highBin_) total += p;
    }
    return total;
}

// How far the band as a whole has risen; a few tonal bins hardly move it.
double StreamDetector::medianExcessDb() {
    scratch_.clear();
    for (std::int32_t k = lowBin_; k <= highBin_; ++k)
        scratch_.push_back(db_[static_cast<std::size_t>(k)] -
                           usualDb_[static_cast<std::size_t>(k)]);
    return Median(scratch_);
}

std::optional<StreamDetector::Candidate> StreamDetector::findPulse(double medianExcess) const {
    std::int32_t best = -1;
    double bestExcess = 0.0;
    for (std::int32_t k = pulseLow_; k <= pulseHigh_; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double e = db_[i] - usualDb_[i];
        // Without this, the flank of a strong tone could win in a bin that is usually quiet, and
        // give the wrong pitch.
        if (db_[i] < db_[i - 1] || db_[i] < db_[i + 1]) continue; // a peak of the frame itself
        if (best < 0 || e > bestExcess) {
            best = k;
            bestExcess = e;
        }
    }
    // The second test turns down a rise shared by the whole band, such as a burst of noise.
    if (best >= 0 && bestExcess >= options_.pulseExcessDb &&
        bestExcess - medianExcess >= options_.pulseContrastDb) {
        const auto i = static_cast<std::size_t>(best);
        const double a = db_[i - 1], b = db_[i], c = db_[i + 1];
        // The top of a parabola through the three levels gives a pitch finer than a bin: 10, 20
        // and 16 dB give d = -14 and an offset of 0.21 bin upwards. A flat top has d = 0 and stays
        // at the bin's centre.
        const double d = a - 2.0 * b + c;
        const double offset = d < 0.0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
        return Candidate{best, (best + offset) * rate_ / frame_, b, usualDb_[i]};
    }
    return std::nullopt;
}

// The usual levels follow the sound, but not a knock (the caller's), nor
// (for as long as piping may last) the bins of a pulse.
void StreamDetector::followUsual(const std::optional<Candidate>& candidate, double totalDb,
                                 double backgroundFrames) {
    // Starts as a plain mean of the frames so far (1/2, then 1/3) and turns into an exponential
    // mean once backgroundFrames have passed.
    const double alpha = std::max(1.0 / backgroundFrames, 1.0 / static_cast<double>(frames_ + 1));
    // An empty range: without a pulse to spare, no bin is skipped.
    std::int32_t keepLow = 1, keepHigh = 0;
    // Otherwise a pulse would raise its own reference and fade out. Past maxPulseS its bins are
    // followed again, so a steady tone becomes usual.
    if (candidate &&
        (!pulse_ || (frames_ - pulse_->firstFrame) * hop_ < options_.maxPulseS * rate_)) {
        keepLow = candidate->bin - 1;
        keepHigh = candidate->bin + 1;
    }
    for (std::int32_t k = 0; k <= frame_ / 2; ++k) {
        if (k >= keepLow && k <= keepHigh) continue;
        auto& u = usualDb_[static_cast<std::size_t>(k)];
        u += alpha * (db_[static_cast<std::size_t>(k)] - u);
    }
    usualTotalDb_ += alpha * (totalDb - usualTotalDb_);
}

void StreamDetector::trackPulse(const std::optional<Candidate>& candidate, double now,
                                std::vector<Change>& changes) {
    if (candidate) {
        // The bin is updated with each frame, so a pulse may glide by one bin a frame; a larger
        // jump starts a new pulse.
        if (pulse_ && std::abs(candidate->bin - pulse_->bin) <= 1) {
            pulse_->lastFrame = frames_;
        } else {
            if (pulse_) closePulse(changes);
            pulse_ = OpenPulse{frames_, frames_, candidate->bin, 0.0, 0.0, 0.0, 0};
        }
        pulse_->bin = candidate->bin;
        pulse_->hzSum += candidate->hz;
        pulse_->levelSum += candidate->levelDb;
        pulse_->backgroundSum += candidate->backgroundDb;
        ++pulse_->frames;
        // One missed frame is bridged; the second in a row closes the pulse, which still ends at
        // its last seen frame.
        missed_ = 0;
    } else if (pulse_ && ++missed_ > 1) {
        closePulse(changes);
    }
    // While a pulse is open the train waits, since closePulse measures the gap from that pulse's
    // start.
    if (!pulse_ && !train_.empty() && now - train_.back().endS > options_.maxPulseGapS)
        closeBout(changes);
}

void StreamDetector::trackKnock(bool knock, std::int64_t nowMs, double totalDb,
                                std::vector<Change>& changes) {
    if (knock) {
        if (!knocking_) {
            knocking_ = true;
            knockStartMs_ = nowMs;
            knockLevel_ = totalDb;
            // The usual level is taken at the onset, as followUsual may move it in the pauses
            // between knock frames.
            knockUsual_ = usualTotalDb_;
        }
        knockEndMs_ = nowMs;
        knockLevel_ = std::max(knockLevel_, totalDb);
    } else if (knocking_ && nowMs - knockEndMs_ > 500) {
        knocking_ = false;
        report(Kind::Disturbance, knockStartMs_, knockEndMs_, nullptr, knockLevel_, knockUsual_,
               changes);
    }
}

void StreamDetector::closePulse(std::vector<Change>& changes) {
    const OpenPulse p = *pulse_;
    pulse_.reset();
    missed_ = 0;
    // Half a hop on either side makes n frames last n hops: one frame is 11.6 ms long instead of
    // 0, ten are 116 ms.
    const double half = 0.5 * hop_ / rate_;
    Pulse pulse;
    pulse.startS = timeOfFrame(p.firstFrame) - half;
    pulse.endS = timeOfFrame(p.lastFrame) + half;
    pulse.hz = p.hzSum / p.frames;
    pulse.levelDb = p.levelSum / p.frames;
    pulse.backgroundDb = p.backgroundSum / p.frames;
    const double length = pulse.DurationS();
    if (length > options_.maxPulseS) {
        closeBout(changes); // a steady tone breaks any train
        return;
    }
    // A blip is dropped without breaking the train around it.
    if (length < options_.minPulseS) return;
    if (!train_.empty()) {
        std::vector<double> pitches;
        for (const Pulse& q : train_)
            pitches.push_back(q.hz);
        const double pitch = Median(pitches);
        // A pulse that comes too late or strays from the train's median pitch closes that train
        // and becomes the first of the next.
        if (pulse.startS - train_.back().endS > options_.maxPulseGapS ||
            std::fabs(pulse.hz - pitch) > options_.maxBoutSpreadHz)
            closeBout(changes);
    }
    train_.push_back(pulse);
}

// A train with too few pulses is dropped without a report; either way the train is empty
// afterwards.
void StreamDetector::closeBout(std::vector<Change>& changes) {
    if (static_cast<std::int32_t>(train_.size()) >= options_.minPulses) {
        Bout b;
        b.pulses = train_;
        b.startMs = msOf(train_.front().startS);
        b.endMs = msOf(train_.back().endS);
        std::vector<double> pitches, lengths;
        double level = 0.0, background = 0.0;
        for (const Pulse& p : train_) {
            pitches.push_back(p.hz);
            lengths.push_back(p.DurationS());
            b.longestS = std::max(b.longestS, p.DurationS());
            level += p.levelDb;
            background += p.backgroundDb;
        }
        b.hz = Median(pitches);
        const double typical = Median(lengths);
        // A toot opens with a long pulse; its later pulses are a quarter
        // second at 400–550 Hz. Quacks are shorter and lower.
        const bool toot =
            b.longestS >= options_.longPulseS || (typical >= 0.2 && b.hz >= options_.tootPitchHz);
        b.kind = toot ? Kind::Toot : Kind::Quack;
        bouts_.push_back(b);
        const double n = static_cast<double>(train_.size());
        report(b.kind, b.startMs, b.endMs, &bouts_.back(), level / n, background / n, changes);
    }
    train_.clear();
}

void StreamDetector::report(Kind kind, std::int64_t startMs, std::int64_t endMs, const Bout* bout,
                            double levelDb, double backgroundDb, std::vector<Change>& changes) {
    const std::size_t s = Slot(kind);
    const auto mergeMs = static_cast<std::int64_t>(options_.mergeSeconds * 1000.0);
    const std::int32_t pulses = bout ? static_cast<std::int32_t>(bout->pulses.size()) : 0;
    // A start before the open event's end gives a negative gap and merges too.
    if (open_[s] && startMs - events_[*open_[s]].endMs <= mergeMs) {
        Event& e = events_[*open_[s]];
        e.endMs = std::max(e.endMs, endMs);
        levelSum_[s] += levelDb;
        usualSum_[s] += backgroundDb;
        ++parts_[s];
        // Each report weighs the same in these means, however many pulses it has.
        e.levelDb = levelSum_[s] / parts_[s];
        e.baselineDb = usualSum_[s] / parts_[s];
        if (bout) {
            // Weighted by pulses, so it must come before the count grows: 4 pulses at 400 Hz and 2
            // at 430 Hz give 410 Hz.
            e.pulseHz = (e.pulseHz * e.pulses + bout->hz * pulses) / (e.pulses + pulses);
            e.pulses += pulses;
            e.longestPulseS = std::max(e.longestPulseS, bout->longestS);
            ++e.bouts;
        }
        e.explanation = Explain(e);
        changes.push_back({Change::What::Extended, e});
        return;
    }
    // Too far apart to merge: the old event is ended first, so a slot never has two open events.
    if (open_[s]) {
        Event& old = events_[*open_[s]];
        old.open = false;
        old.explanation = Explain(old);
        changes.push_back({Change::What::Ended, old});
    }
    Event e;
    e.colony = colony_;
    e.kind = kind;
    e.startMs = startMs;
    e.endMs = endMs;
    e.raisedMs = endMs;
    e.levelDb = levelDb;
    e.baselineDb = backgroundDb;
    if (bout) {
        e.feature = "pulses";
        e.pulses = pulses;
        e.pulseHz = bout->hz;
        e.lowHz = e.highHz = bout->hz;
        e.longestPulseS = bout->longestS;
        e.bouts = 1;
    } else {
        e.feature = "total";
        e.lowHz = 100.0;
        e.highHz = 0.42 * rate_;
    }
    e.serial = ++serial_;
    e.explanation = Explain(e);
    levelSum_[s] = levelDb;
    usualSum_[s] = backgroundDb;
    parts_[s] = 1;
    // An index, not a pointer, because events_ may move its elements as it grows. It is taken
    // before the push, when the size equals the new event's place.
    open_[s] = events_.size();
    events_.push_back(e);
    changes.push_back({Change::What::Raised, e});
}

// Runs on stream time, so an event can end without another report of its kind; the emptied slot
// makes the next report raise a new event.
void StreamDetector::endStale(std::int64_t nowMs, std::vector<Change>& changes) {
    const auto mergeMs = static_cast<std::int64_t>(options_.mergeSeconds * 1000.0);
    for (auto& open : open_) {
        if (!open || nowMs - events_[*open].endMs <= mergeMs) continue;
        Event& e = events_[*open];
        e.open = false;
        e.explanation = Explain(e);
        changes.push_back({Change::What::Ended, e});
        open.reset();
    }
}

// From the inside out: the open pulse may complete the train, the train may extend an event, and
// only then are the events ended. Samples short of a full hop are not analysed.
std::vector<Change> StreamDetector::Finish() {
    std::vector<Change> changes;
    if (pulse_) closePulse(changes);
    closeBout(changes);
    if (knocking_) {
        knocking_ = false;
        report(Kind::Disturbance, knockStartMs_, knockEndMs_, nullptr, knockLevel_, knockUsual_,
               changes);
    }
    for (auto& open : open_) {
        if (!open) continue;
        Event& e = events_[*open];
        e.open = false;
        e.explanation = Explain(e);
        changes.push_back({Change::What::Ended, e});
        open.reset();
    }
    return changes;
}

} // namespace events
