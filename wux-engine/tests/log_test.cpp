#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "engine/log.hpp"

using namespace wux::engine;

TEST(Log, LinesCarryTheirConcernAndLevel) {
    std::ostringstream out;
    auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    logger->set_pattern("%l %v");
    spdlog::set_default_logger(logger);
    log::info("level", "loaded {} of {}", 3, 4);
    log::warn("online", "disconnected: {}", "peer 2");
    log::error("save", "cannot write {}", "characters.ron");
    spdlog::set_default_logger(previous);
    EXPECT_EQ(out.str(),
              "info level: loaded 3 of 4\n"
              "warning online: disconnected: peer 2\n"
              "error save: cannot write characters.ron\n");
}
