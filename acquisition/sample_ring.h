// The hand-over from the sound device's thread to the GUI thread: one writer,
// one reader, no lock. The writer never waits; when the reader falls behind,
// the oldest samples are overwritten, and the reader can tell.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace acquisition {

class SampleRing {
  public:
    // Holds the last `capacity` samples; capacity is rounded up to a power of two.
    explicit SampleRing(std::size_t capacity) {
        std::size_t c = 1;
        while (c < capacity)
            c <<= 1;
        capacity_ = c;
        data_ = std::make_unique<std::atomic<float>[]>(c);
    }

    // Writer side.
    void Write(const float* samples, std::size_t count) {
        std::uint64_t w = written_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i, ++w)
            data_[w & (capacity_ - 1)].store(samples[i], std::memory_order_relaxed);
        written_.store(w, std::memory_order_release);
    }

    // Reader side: how many samples were ever written (sample n is the n-th).
    std::uint64_t Written() const { return written_.load(std::memory_order_acquire); }
    std::size_t Capacity() const { return capacity_; }

    // Copies samples [from, from + count); false when some of them are no
    // longer (or not yet) in the ring.
    bool Read(std::uint64_t from, float* out, std::size_t count) const {
        const std::uint64_t w = Written();
        if (from + count > w || w - from > capacity_) return false;
        for (std::size_t i = 0; i < count; ++i)
            out[i] = data_[(from + i) & (capacity_ - 1)].load(std::memory_order_relaxed);
        // The writer may have lapped the copy meanwhile.
        std::atomic_thread_fence(std::memory_order_acquire);
        return written_.load(std::memory_order_relaxed) - from <= capacity_;
    }

  private:
    std::size_t capacity_ = 0;
    std::unique_ptr<std::atomic<float>[]> data_;
    std::atomic<std::uint64_t> written_{0};
};

} // namespace acquisition
