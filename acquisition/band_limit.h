// Band-limiting a recorded sound for the simulated converter: what the sound
// card delivers at 44.1 or 48 kHz is filtered as a converter's own input
// filter would (nothing above half the converter's rate is left to fold into
// the spectrum), then read at the converter's instants.
#pragma once

#include <cstdint>
#include <vector>

namespace acquisition {

// The rate the converter samples at, as far as a source can tell: the
// longest interval the clock announces for a frame, or else the spacing of
// the requests themselves.
class ConverterRate {
  public:
    void Announce(long double longestInterval);
    void Request(long double t);
    long double Hz() const { return hz_; }

  private:
    long double hz_ = 50.0L * 2048.0L / 37.0L; // the default pace until told otherwise
    long double last_ = 0.0L;
    bool seen_ = false;
};

// A stream of raw samples at `inputRate`, numbered from 0 (sample n is at
// n / inputRate seconds), resampled by libsoxr to the converter's rate and
// again to four times it, and read between those samples by cubic
// interpolation. Only samples fed since the last Restart can be read, and
// only once the filters have settled on them.
class BandLimiter {
  public:
    explicit BandLimiter(double inputRate);
    ~BandLimiter();
    BandLimiter(const BandLimiter&) = delete;
    BandLimiter& operator=(const BandLimiter&) = delete;

    // Starts a fresh stream at raw sample `first`, for a converter sampling at
    // about `converterRate` Hz (the filters are only rebuilt when that moves).
    void Restart(long double converterRate, std::int64_t first);
    // The raw samples from NextInput() on.
    void Feed(const float* raw, std::size_t count);
    std::int64_t NextInput() const { return next_; }

    // The span of time (seconds) that can be read: from Earliest() to Latest().
    long double Earliest() const;
    long double Latest() const;
    // The band-limited value at `seconds`, within the span.
    double At(long double seconds) const;

    bool Running() const { return running_; }
    long double ConverterRate() const { return rate_; }
    // How long the filters take to settle on a fresh stream, in seconds.
    static constexpr long double kSettle = 0.15L;

  private:
    void build(long double converterRate);
    void release();
    void drop(); // forgets output that lies well before what is still read

    double inputRate_;
    long double rate_ = 0.0L; // the converter rate the filters are built for
    void* down_ = nullptr;    // soxr: input rate -> converter rate
    void* up_ = nullptr;      // soxr: converter rate -> 4 x converter rate
    bool running_ = false;
    std::int64_t first_ = 0, next_ = 0;
    std::vector<float> mid_, out_;
    std::int64_t outBase_ = 0; // output index of out_[0]
};

} // namespace acquisition
