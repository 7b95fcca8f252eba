// Spectrum pictures: save as BMP, open in curve windows.
#include "analyzer/form1.h"

namespace p1 {

void TForm1::Button7Click() {}

void TForm1::Button5Click() {}

} // namespace p1
