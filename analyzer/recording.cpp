// The recording: frames summed, averaged, fitted and drawn with their maxima.
#include "analyzer/form1.h"

namespace p1 {

void TForm1::Timer3Timer() {}

void TForm1::AverageSpectrum() {}

} // namespace p1
