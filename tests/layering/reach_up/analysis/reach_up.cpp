// Reaches a library its folder's target does not link, past the include roots.
#include "../acquisition/portinc.h"
