#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "engine/log.hpp"
#include "testkit/log_capture.hpp"

using namespace wux::engine;

TEST(Log, LinesCarryTheirConcernAndLevel) {
    wux::testkit::LogCapture capture;
    log::info("level", "loaded {} of {}", 3, 4);
    log::warn("online", "disconnected: {}", "peer 2");
    log::error("save", "cannot write {}", "characters.ron");
    capture.restore();
    EXPECT_EQ(capture.text(),
              "info level: loaded 3 of 4\n"
              "warning online: disconnected: peer 2\n"
              "error save: cannot write characters.ron\n");
}

TEST(Log, DebugLinesShowOnlyBelowInfo) {
    wux::testkit::LogCapture capture;
    log::debug("textures", "hidden at the default level");
    spdlog::default_logger()->set_level(spdlog::level::debug);
    log::debug("textures", "binding {} missing", 7);
    capture.restore();
    EXPECT_EQ(capture.text(), "debug textures: binding 7 missing\n");
}
