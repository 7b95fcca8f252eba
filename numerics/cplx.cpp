#include "numerics/fourier.h"
