#include <gtest/gtest.h>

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
