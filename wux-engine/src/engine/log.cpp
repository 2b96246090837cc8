/*
 * Puts each line together in one buffer, concern first, and passes it to spdlog's default logger.
 * write() checks the level itself; write_formatted() does not, since line() has done so before any
 * formatting.
 */
#include "engine/log.hpp"

#include <iterator>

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
    // Reached only by a value outside the enum: the line is let through, and spd() files it as an
    // error.
    return true;
}

namespace {

spdlog::level::level_enum spd(Level level) {
    switch (level) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
    }
    return spdlog::level::err;
}

// Lines of no concern (an empty one) are the text alone.
void start_line(fmt::memory_buffer& line, std::string_view concern) {
    if (concern.empty()) return;
    line.append(concern);
    line.append(std::string_view(": "));
}

// Without a default logger the line is dropped. The text goes in as a view, so braces in it are
// not formatted again, and with its length, as the buffer has no terminating zero.
void emit(Level level, const fmt::memory_buffer& line) {
    if (auto* logger = spdlog::default_logger_raw())
        logger->log(spd(level), spdlog::string_view_t(line.data(), line.size()));
}

}  // namespace

void write(Level level, std::string_view concern, std::string_view text) {
    if (!enabled(level)) return;
    fmt::memory_buffer line;
    start_line(line, concern);
    line.append(text);
    emit(level, line);
}

// The arguments refer to the caller's values, which must outlive this call.
void write_formatted(Level level, std::string_view concern, fmt::string_view f, fmt::format_args args) {
    fmt::memory_buffer line;
    start_line(line, concern);
    fmt::vformat_to(std::back_inserter(line), f, args);
    emit(level, line);
}

}  // namespace wux::engine::log
