// Colony reference curves: select and load, store the last live spectrum.
#include "analyzer/form1.h"

namespace p1 {

void TForm1::ScrollBar6Change() {}

void TForm1::Button8Click() {}

} // namespace p1
