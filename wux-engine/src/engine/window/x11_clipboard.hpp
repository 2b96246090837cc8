#pragma once
// The clipboard where SDL's video runs on X11; none from either call
// elsewhere (SDL's own clipboard serves then).
#include <optional>
#include <string>
#include <string_view>

namespace wux::engine::x11_clipboard {

// This process owns the clipboard with the text, served from a thread of its
// own until another program copies something or the process ends.
std::optional<bool> set(std::string_view text);
// The clipboard's text; empty when there is none or its owner did not answer
// in time (the clipboard stays as it was).
std::optional<std::string> get();

}  // namespace wux::engine::x11_clipboard
