// The input level meter: the span of ten samples as a bar in PaintBox3.
#include "analyzer/form1.h"

namespace p1 {

void TForm1::Timer1Timer() {}

} // namespace p1
