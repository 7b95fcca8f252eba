// The live spectrum with its three peaks, and the 50 Hz calibration.
#include "analyzer/form1.h"

namespace p1 {

void TForm1::Timer2Timer() {}

void TForm1::Button2Click() {}

} // namespace p1
