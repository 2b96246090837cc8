#pragma once
// Closing another program's window on the X display, as a window manager's
// close button does. (Kept apart: the X headers define names such as None.)
#include <string>

namespace wux::testing {

// Sends the close request to the first window with exactly this title; false
// when there is no display or no such window.
bool close_window(const std::string& title);

}  // namespace wux::testing
