// A fresh analyser window in its own directory, a converter script on COM1,
// and frames whose transform the test chooses.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/portinc.h"
#include "analyzer/form1.h"
#include "analyzer/live_spectrum.h"
#include "analyzer/state.h"
#include "numerics/fourier.h"
#include "support/form_environment.h"
#include "support/scripted_line.h"

namespace live_test {

using Frame = std::array<cplx::TComplex, 2048>;

// A frame whose forward transform has the given moduli at the given bins and
// 0 elsewhere (built by the inverse transform; needs FftSetup).
inline Frame FrameWithSpectrum(const std::map<int, long double>& moduli) {
    Frame f{};
    for (const auto& [bin, m] : moduli)
        f[static_cast<std::size_t>(bin)] = cplx::TComplex{m, 0.0L};
    Fourier::Fft(f.data(), 2047, 0);
    return f;
}

// Moduli from a function of the bin, for bins 1..522 (all the tick reads).
template <class F> Frame FrameWithSpectrumOf(F modulus) {
    std::map<int, long double> m;
    for (int k = 1; k <= 522; ++k)
        m[k] = modulus(k);
    return FrameWithSpectrum(m);
}

class LiveWindow : public testing_support::FormTest {
  protected:
    void SetUp() override {
        FormTest::SetUp();
        Create();
        ASSERT_TRUE(errors.empty()) << errors.front();
    }

    // The next ticks transform this frame instead of a captured one.
    void Feed(const Frame& frame) {
        p1::seams::LiveCapture.Replace(
            [frame] { std::copy(frame.begin(), frame.end(), std::begin(Fourier::FrameBuf)); });
    }

    void Tick(int smoothWidth = 1) {
        form->ScrollBar5->SetPosition(smoothWidth);
        form->Timer2Timer();
    }
};

} // namespace live_test
