#pragma once
// Sends the log lines to a string for the life of the object, then puts the
// previous default logger back. (Needs spdlog, which the engine brings.)
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace wux::testkit {

class LogCapture {
public:
    // "%l %v" gives "warning concern: text" lines; "%v" the text alone.
    // Lines below `level` are neither kept nor formatted: the lines hot
    // paths write at debug are seen only by a capture at debug.
    explicit LogCapture(const char* pattern = "%l %v", spdlog::level::level_enum level = spdlog::level::info)
        : previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
        logger->set_pattern(pattern);
        logger->set_level(level);
        spdlog::set_default_logger(std::move(logger));
    }
    ~LogCapture() { restore(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Stops capturing early; the lines so far stay readable.
    void restore() {
        if (previous_) spdlog::set_default_logger(std::move(previous_));
        previous_ = nullptr;
    }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace wux::testkit
