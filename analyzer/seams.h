// The analyser window's collaborators a test or a benchmark may replace
// (rt::Seam, runtime/seam.h).
#pragma once

#include "runtime/seam.h"

namespace p1::seams {

// The frame capture of the live tick and of the recording, apart: each fills
// Fourier::FrameBuf instead of reading the converter. Empty: the frame is
// read from the open port (CaptureFrame).
inline rt::Seam<void()> LiveCapture;
inline rt::Seam<void()> RecordingCapture;

inline void ResetAll() {
    LiveCapture.Reset();
    RecordingCapture.Reset();
}

} // namespace p1::seams
