// One way to replace a collaborator: a Seam is empty in the program, where
// its caller does the real thing, and holds a stand-in in a test or a
// benchmark. Each library lists its own seams in its seams.h, in a `seams`
// namespace with a ResetAll the shared test fixtures call before and after.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace rt {

template <class Signature> class Seam {
  public:
    // Installs a stand-in and returns the one it replaces (empty: none).
    std::function<Signature> Replace(std::function<Signature> standIn) {
        std::function<Signature> old = std::move(standIn_);
        standIn_ = std::move(standIn);
        return old;
    }
    // An empty seam is left untouched: other threads may be asking it.
    void Reset() {
        if (standIn_) standIn_ = nullptr;
    }
    explicit operator bool() const { return static_cast<bool>(standIn_); }
    template <class... Args> decltype(auto) operator()(Args&&... args) const {
        return standIn_(std::forward<Args>(args)...);
    }

  private:
    std::function<Signature> standIn_;
};

// A stand-in for the life of a scope: the one it replaced comes back when it
// ends, so a test that fails half-way leaves nothing behind.
template <class Signature> class [[nodiscard]] ScopedStandIn {
  public:
    ScopedStandIn(Seam<Signature>& seam, std::type_identity_t<std::function<Signature>> standIn)
        : seam_(seam), old_(seam.Replace(std::move(standIn))) {}
    ~ScopedStandIn() { seam_.Replace(std::move(old_)); }
    ScopedStandIn(const ScopedStandIn&) = delete;
    ScopedStandIn& operator=(const ScopedStandIn&) = delete;

  private:
    Seam<Signature>& seam_;
    std::function<Signature> old_;
};

} // namespace rt
