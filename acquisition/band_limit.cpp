#include "acquisition/band_limit.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace acquisition {

namespace {

// The passband reaches 0.8 of the converter's Nyquist frequency, well above
// the highest bin shown (a quarter of the rate); the stopband starts at it.
soxr_t makeResampler(double from, double to) {
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    quality.passband_end = 0.8;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t error = nullptr;
    soxr_t s = soxr_create(from, to, 1, &error, &io, &quality, nullptr);
    if (error) throw std::runtime_error(std::string("soxr: ") + error);
    return s;
}

constexpr int kOversample = 4;
// Output kept behind the newest, in seconds: more than the longest frame.
constexpr long double kKeep = 4.0L;

} // namespace

// ---- the converter's rate ---------------------------------------------------

void ConverterRate::Announce(long double longestInterval) {
    if (longestInterval > 0.0L) hz_ = 1.0L / longestInterval;
}

void ConverterRate::Request(long double t) {
    // Only spacings a converter can have count; a pause between two bursts
    // says nothing about the rate.
    if (seen_) {
        const long double dt = t - last_;
        if (dt > 1.0L / 50000.0L && dt < 1.0L / 500.0L) hz_ += 0.05L * (1.0L / dt - hz_);
    }
    seen_ = true;
    last_ = t;
}

BandLimiter::BandLimiter(double inputRate) : inputRate_(inputRate) {}

BandLimiter::~BandLimiter() {
    release();
}

void BandLimiter::release() {
    if (down_) soxr_delete(static_cast<soxr_t>(down_));
    if (up_) soxr_delete(static_cast<soxr_t>(up_));
    down_ = up_ = nullptr;
}

void BandLimiter::build(long double converterRate) {
    release();
    rate_ = converterRate;
    down_ = makeResampler(inputRate_, static_cast<double>(rate_));
    up_ = makeResampler(static_cast<double>(rate_), static_cast<double>(rate_) * kOversample);
}

void BandLimiter::Restart(long double converterRate, std::int64_t first) {
    // Within a few per cent the filters stay: the cut-off need not be exact,
    // and only the output's time scale, kept in rate_, must match them.
    if (!down_ || std::fabs(converterRate / rate_ - 1.0L) > 0.02L) {
        build(converterRate);
    } else {
        soxr_clear(static_cast<soxr_t>(down_));
        soxr_clear(static_cast<soxr_t>(up_));
    }
    running_ = true;
    first_ = next_ = first;
    out_.clear();
    outBase_ = 0;
}

void BandLimiter::Feed(const float* raw, std::size_t count) {
    if (!running_ || count == 0) return;
    const double ratio = static_cast<double>(rate_) / inputRate_;
    mid_.resize(static_cast<std::size_t>(static_cast<double>(count) * ratio) + 64);
    std::size_t used = 0, made = 0;
    soxr_process(static_cast<soxr_t>(down_), raw, count, &used, mid_.data(), mid_.size(), &made);
    const std::size_t old = out_.size();
    out_.resize(old + made * kOversample + 64);
    std::size_t used2 = 0, made2 = 0;
    soxr_process(static_cast<soxr_t>(up_), mid_.data(), made, &used2, out_.data() + old,
                 out_.size() - old, &made2);
    out_.resize(old + made2);
    next_ += static_cast<std::int64_t>(count);
    drop();
}

void BandLimiter::drop() {
    const auto keep = static_cast<std::size_t>(kKeep * rate_ * kOversample);
    if (out_.size() < 2 * keep) return;
    const std::size_t cut = out_.size() - keep;
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(cut));
    outBase_ += static_cast<std::int64_t>(cut);
}

long double BandLimiter::Earliest() const {
    const long double start = static_cast<long double>(first_) / inputRate_;
    const long double kept = start + static_cast<long double>(outBase_ + 1) / (rate_ * kOversample);
    return std::max(start + kSettle, kept);
}

long double BandLimiter::Latest() const {
    const long double start = static_cast<long double>(first_) / inputRate_;
    return start + static_cast<long double>(outBase_ + static_cast<std::int64_t>(out_.size()) - 3) /
                       (rate_ * kOversample);
}

double BandLimiter::At(long double seconds) const {
    if (out_.size() < 4) return 0.0;
    const long double start = static_cast<long double>(first_) / inputRate_;
    const long double x =
        (seconds - start) * rate_ * kOversample - static_cast<long double>(outBase_);
    const long double whole = std::floor(x);
    auto i = static_cast<std::int64_t>(whole);
    i = std::clamp<std::int64_t>(i, 1, static_cast<std::int64_t>(out_.size()) - 3);
    const double f = static_cast<double>(std::clamp(x - static_cast<long double>(i), 0.0L, 1.0L));
    const auto k = static_cast<std::size_t>(i);
    const double y0 = out_[k - 1], y1 = out_[k], y2 = out_[k + 1], y3 = out_[k + 2];
    // Four-point Lagrange interpolation: on a stream four times the
    // converter's rate its error lies far below the converter's 8 bits.
    const double c0 = -f * (f - 1.0) * (f - 2.0) / 6.0;
    const double c1 = (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0;
    const double c2 = -(f + 1.0) * f * (f - 2.0) / 2.0;
    const double c3 = (f + 1.0) * f * (f - 1.0) / 6.0;
    return c0 * y0 + c1 * y1 + c2 * y2 + c3 * y3;
}

} // namespace acquisition
