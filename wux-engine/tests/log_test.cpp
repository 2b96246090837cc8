/*
 * Checks the text of log lines and that the level filter acts before any formatting work. Each
 * test captures the output, sets the level on spdlog's default logger where needed, and calls
 * restore() before comparing the text. Counted is an argument that counts how often it is
 * formatted.
 */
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
    // An empty concern drops the colon as well, leaving just the level and the text.
    log::info("", "a line of no concern");
    capture.restore();
    EXPECT_EQ(capture.text(),
              "info level: loaded 3 of 4\n"
              "warning online: disconnected: peer 2\n"
              "error save: cannot write characters.ron\n"
              "info a line of no concern\n");
}

TEST(Log, DebugLinesShowOnlyBelowInfo) {
    wux::testkit::LogCapture capture;
    log::debug("textures", "hidden at the default level");
    spdlog::default_logger()->set_level(spdlog::level::debug);
    log::debug("textures", "binding {} missing", 7);
    capture.restore();
    EXPECT_EQ(capture.text(), "debug textures: binding 7 missing\n");
}

TEST(Log, TraceLinesShowOnlyAtTrace) {
    wux::testkit::LogCapture capture;
    // Debug is one step above trace, so the first line must still be held back.
    spdlog::default_logger()->set_level(spdlog::level::debug);
    log::trace("mechanics", "hidden at debug");
    spdlog::default_logger()->set_level(spdlog::level::trace);
    log::trace("mechanics", "carried {}", 2);
    capture.restore();
    EXPECT_EQ(capture.text(), "trace mechanics: carried 2\n");
}

namespace {
// Counts how often it is formatted.
struct Counted {
    // A pointer, because the formatter receives a const Counted and must still be able to raise
    // the count.
    int* formatted;
};
}  // namespace

// The specialisation has to stand outside the unnamed namespace and before the first log call that
// formats a Counted. Parsing of the braces is inherited from the int formatter.
template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
    auto format(const Counted& c, format_context& ctx) const {
        ++*c.formatted;
        // Prints the count itself, so the captured text also shows which formatting pass produced
        // it.
        return fmt::formatter<int>::format(*c.formatted, ctx);
    }
};

TEST(Log, LinesThatAreOffAreNotFormatted) {
    wux::testkit::LogCapture capture;
    int formatted = 0;
    EXPECT_FALSE(log::enabled(log::Level::Debug));
    EXPECT_TRUE(log::enabled(log::Level::Info));
    // The Counted argument is still built here; what must not happen is its formatting.
    log::debug("player", "action {}", Counted{&formatted});
    EXPECT_EQ(formatted, 0);
    spdlog::default_logger()->set_level(spdlog::level::debug);
    log::debug("player", "action {}", Counted{&formatted});
    capture.restore();
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(capture.text(), "debug player: action 1\n");
}

TEST(Log, EveryLevelIsCheckedBeforeFormatting) {
    wux::testkit::LogCapture capture;
    int formatted = 0;
    // Info and warn both lie below err, so neither line may touch the counter.
    spdlog::default_logger()->set_level(spdlog::level::err);
    log::info("items", "picked {}", Counted{&formatted});
    log::warn("items", "dropped {}", Counted{&formatted});
    EXPECT_EQ(formatted, 0);
    log::error("items", "lost {}", Counted{&formatted});
    capture.restore();
    // Formatted once, not once for the text and again for the line.
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(capture.text(), "error items: lost 1\n");
}
