#include "engine/log.hpp"

#include <spdlog/spdlog.h>

namespace wux::engine::log {

bool enabled(Level level) {
    switch (level) {
        case Level::Debug: return spdlog::should_log(spdlog::level::debug);
        case Level::Info: return spdlog::should_log(spdlog::level::info);
        case Level::Warn: return spdlog::should_log(spdlog::level::warn);
        case Level::Error: return spdlog::should_log(spdlog::level::err);
    }
    return true;
}

void write(Level level, std::string_view concern, std::string_view text) {
    switch (level) {
        case Level::Debug:
            spdlog::debug("{}: {}", concern, text);
            break;
        case Level::Info:
            spdlog::info("{}: {}", concern, text);
            break;
        case Level::Warn:
            spdlog::warn("{}: {}", concern, text);
            break;
        case Level::Error:
            spdlog::error("{}: {}", concern, text);
            break;
    }
}

}  // namespace wux::engine::log
