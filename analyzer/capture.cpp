// Frame capture: 2048 samples into FrameBuf while the waveform sweeps PaintBox1.
#include "analyzer/form1.h"

namespace p1 {

void TForm1::CaptureFrame() {}

} // namespace p1
