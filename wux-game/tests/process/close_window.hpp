#pragma once
// Closing another program's window on the X display, as a window manager's
// close button does. (Kept apart: the X headers define names such as None.)
#include <string>

namespace wux::testing {

// Sends the close request to the first window with this title (or this title
// and " - " and the level the game names after it) that belongs to process
// `pid` (other tests may have windows of the same title open on the same
// display); false when there is no display or no such window.
bool close_window(const std::string& title, int pid);

}  // namespace wux::testing
