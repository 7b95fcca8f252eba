// Reading the font configuration takes a good part of start-up; it is done on
// a thread of its own while Qt connects to the display, so that the window's
// first text finds it ready.
#pragma once

#include <future>

namespace app {

// Starts loading fontconfig's configuration and font list; the returned
// future is done when that has finished (Qt takes the same one either way).
std::future<void> WarmUpFonts();

} // namespace app
