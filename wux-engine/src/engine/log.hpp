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
// Whether a line of that level would be written.
bool enabled(Level level);

// Off unless the logger's level is lowered (spdlog starts at info); a line
// that is off is not even formatted, so hot paths may log at this level.
// Per-tick lines; off unless the logger's level is lowered to trace.
template <class... A>
void trace(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    if (!enabled(Level::Trace)) return;
    write(Level::Trace, concern, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    if (!enabled(Level::Debug)) return;
    write(Level::Debug, concern, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    write(Level::Info, concern, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    write(Level::Warn, concern, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void error(std::string_view concern, fmt::format_string<A...> f, A&&... a) {
    write(Level::Error, concern, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace wux::engine::log
