#pragma once
// Logging: every line names its concern first ("online: disconnected: {}");
// a line of an empty concern is its text alone.
// Lines go through spdlog; formatting uses fmt.
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace wux::engine::log {

enum class Level { Trace, Debug, Info, Warn, Error };

void write(Level level, std::string_view concern, std::string_view text);
// Formats the line once, after its concern, into a buffer on the stack and
// writes it; the caller has checked the level.
void write_formatted(Level level, std::string_view concern, fmt::string_view f, fmt::format_args args);
// Whether a line of that level would be written.
bool enabled(Level level);

// Every level is checked before anything is formatted: a line that is off
// costs the comparison only, so hot paths may log below the logger's level.
template <class... A>
void line(Level level, std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    if (!enabled(level)) return;
    write_formatted(level, concern, f, fmt::make_format_args(a...));
}

// Per-tick lines; off unless the logger's level is lowered to trace.
template <class... A>
void trace(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    line(Level::Trace, concern, f, std::forward<A>(a)...);
}
// Off unless the logger's level is lowered (spdlog starts at info).
template <class... A>
void debug(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    line(Level::Debug, concern, f, std::forward<A>(a)...);
}
template <class... A>
void info(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    line(Level::Info, concern, f, std::forward<A>(a)...);
}
template <class... A>
void warn(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    line(Level::Warn, concern, f, std::forward<A>(a)...);
}
template <class... A>
void error(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    line(Level::Error, concern, f, std::forward<A>(a)...);
}

}  // namespace wux::engine::log
