#include "app/font_warm_up.h"

#include <fontconfig/fontconfig.h>

namespace app {

std::future<void> WarmUpFonts() {
    // FcInit loads the configuration once per process, thread-safely; Qt's
    // font database then uses that configuration instead of loading it.
    return std::async(std::launch::async, [] { FcInit(); });
}

} // namespace app
