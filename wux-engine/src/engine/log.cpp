#include "engine/log.hpp"

#include <string>

#include <spdlog/spdlog.h>

namespace wux::engine::log {

bool enabled(Level level) {
    switch (level) {
        case Level::Trace: return spdlog::should_log(spdlog::level::trace);
        case Level::Debug: return spdlog::should_log(spdlog::level::debug);
        case Level::Info: return spdlog::should_log(spdlog::level::info);
        case Level::Warn: return spdlog::should_log(spdlog::level::warn);
        case Level::Error: return spdlog::should_log(spdlog::level::err);
    }
    return true;
}

void write(Level level, std::string_view concern, std::string_view text) {
    // Lines of no concern (an empty one) are the text alone.
    const std::string line = concern.empty() ? std::string(text) : fmt::format("{}: {}", concern, text);
    switch (level) {
        case Level::Trace: spdlog::trace("{}", line); break;
        case Level::Debug: spdlog::debug("{}", line); break;
        case Level::Info: spdlog::info("{}", line); break;
        case Level::Warn: spdlog::warn("{}", line); break;
        case Level::Error: spdlog::error("{}", line); break;
    }
}

}  // namespace wux::engine::log
