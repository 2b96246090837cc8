/*
 * Checks in which order, under which conditions and how often a schedule runs its systems. Small
 * systems append a line to one shared Log resource, and most tests compare the whole log with the
 * expected sequence. Log has to exist before the first update, because the systems write to it
 * without checking; run_once() sees to that, and tests that update the app themselves create it
 * first. The cycle and warning tests run no frame: they call finish() and read the error or the
 * captured log text.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "testkit/log_capture.hpp"

using namespace wux::engine;

namespace {

struct Log {
    std::vector<std::string> lines;
};
struct Marker {
    int n = 0;
};
// Holds nothing: the run conditions ask only whether it is there and whether it was just added.
struct Flag {};

// Each N makes a function of its own and so a label of its own, which is what label_of<sys<N>>()
// orders against.
template <int N>
void sys(World& w) {
    w.resource_mut<Log>().lines.push_back(fmt::format("s{}", N));
}

enum class Phase : std::uint8_t { A, B, C };
enum class Net : std::uint8_t { NetTick };

// Runs a single frame on the manual clock and returns a copy of the log. The app stays usable, so
// a test can update it again.
std::vector<std::string> run_once(App& app) {
    app.world().init_resource<Log>();
    app.use_manual_clock();
    app.update();
    return app.world().resource<Log>().lines;
}

// Goes through the command queue, so the entity exists only once the commands are applied.
void spawner(World& w) { w.commands().spawn(Marker{1}); }
void counter(World& w) { w.resource_mut<Log>().lines.push_back(std::to_string(w.query<const Marker>().count())); }

}  // namespace

TEST(Schedule, ChainedSystemSeesPreviousSpawns) {
    App app;
    app.add_systems(Update, chain(system<spawner>(), system<counter>(), system<spawner>(), system<counter>()));
    // Counts of 1 and 2 need the queued spawns applied between the links of the chain; applied
    // only at the end of the schedule, they would give 0 and 0.
    EXPECT_EQ(run_once(app), (std::vector<std::string>{"1", "2"}));
}

TEST(Schedule, OrderIsTopologicalWithRegistrationTies) {
    App app;
    // s3 and s4 are unconstrained: they keep registration order around the rest.
    app.add_systems(Update, system<sys<1>>().in_set(Phase::B));
    app.add_systems(Update, system<sys<2>>().in_set(Phase::A));
    app.add_systems(Update, system<sys<3>>());
    app.add_systems(Update, system<sys<4>>().before(label_of<sys<1>>()).after(Phase::C));
    app.add_systems(Update, system<sys<5>>().in_set(Phase::C));
    app.configure_sets(Update, sets(Phase::A, Phase::B).chain());
    // s1 waits for s2 (A before B) and for s4, and s4 waits for s5 in C. That leaves s2, s3 and s5
    // free at first, taken in registration order; then s4 can run, and s1 last.
    EXPECT_EQ(run_once(app), (std::vector<std::string>{"s2", "s3", "s5", "s4", "s1"}));
}

TEST(Schedule, EmptySetStillOrders) {
    // s1 before set B, set B before set C, s2 in C: s1 first though B is empty.
    App app;
    // Registered ahead of s1, so registration order alone would give the wrong result.
    app.add_systems(Update, system<sys<2>>().in_set(Phase::C));
    app.add_systems(Update, system<sys<1>>().before(Phase::B));
    app.configure_sets(Update, sets(Phase::B, Phase::C).chain());
    EXPECT_EQ(run_once(app), (std::vector<std::string>{"s1", "s2"}));
}

TEST(Schedule, CycleIsAStartUpErrorNamingTheSystems) {
    App app;
    app.add_systems(Update, system<sys<9>>());
    app.add_systems(Update, system<sys<1>>().in_set(Phase::A));
    // Closes the ring: s1 in A runs before s2 in B, s2 before s3, and s3 before A, which holds s1.
    app.add_systems(Update, system<sys<2>>().in_set(Phase::B).before(label_of<sys<3>>()));
    app.add_systems(Update, system<sys<3>>().before(Phase::A));
    app.configure_sets(Update, sets(Phase::A, Phase::B).chain());
    try {
        app.finish();
        FAIL() << "no cycle reported";
    } catch (const ScheduleError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("Stage::Update"), std::string::npos) << text;
        // The three systems alone: the sets that link them add no entries, and s9, outside the
        // ring, must not be named.
        EXPECT_EQ(e.cycle().size(), 3u) << text;
        for (const char* name : {"sys<1>", "sys<2>", "sys<3>"}) EXPECT_NE(text.find(name), std::string::npos) << text;
        EXPECT_EQ(text.find("sys<9>"), std::string::npos) << text;
    }
}

TEST(Schedule, RunConditionsOnSystemsAndSets) {
    App app;
    app.add_systems(Update, system<sys<1>>().run_if(resource_exists<Flag>()));
    app.add_systems(Update, system<sys<2>>().run_if(resource_added<Flag>()));
    app.add_systems(Update, group(system<sys<3>>(), system<sys<4>>()).in_set(Phase::A));
    // One condition on the set decides for both s3 and s4. It reads Marker unchecked, so Marker
    // must be inserted before the first frame.
    app.configure_sets(Update, sets(Phase::A).run_if([](const World& w) { return w.resource<Marker>().n > 0; }));
    app.add_systems(Update, system<sys<5>>().run_if(not_(resource_exists<Flag>())));
    app.insert_resource(Marker{0});
    app.world().init_resource<Log>();
    app.use_manual_clock();
    // Clears the log first, so each result holds the lines of one frame only.
    auto frame = [&] {
        app.world().resource_mut<Log>().lines.clear();
        app.update();
        return app.world().resource<Log>().lines;
    };
    EXPECT_EQ(frame(), std::vector<std::string>{"s5"});
    app.insert_resource(Flag{});
    app.world().resource_mut<Marker>().n = 1;
    // Flag is present and new, so s1 and s2 run; n is 1, which lets set A through; s5 wants Flag
    // absent.
    EXPECT_EQ(frame(), (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
    // Flag is no longer newly added, so s2 drops out.
    EXPECT_EQ(frame(), (std::vector<std::string>{"s1", "s3", "s4"}));
}

TEST(Schedule, CustomScheduleRunsOnDemand) {
    App app;
    app.add_schedule(Net::NetTick);
    app.add_systems(Net::NetTick, chain(system<sys<7>>(), system<sys<8>>()));
    app.add_systems(Update, chain(system<sys<1>>(),
                                  system("net",
                                         [](World& w) {
                                             w.run_schedule(Net::NetTick);
                                             w.run_schedule(Net::NetTick);
                                         }),
                                  system<sys<2>>()));
    // Each nested run finishes inside the "net" system, so s7 and s8 come twice before s2.
    EXPECT_EQ(run_once(app), (std::vector<std::string>{"s1", "s7", "s8", "s7", "s8", "s2"}));
    EXPECT_FALSE(app.world().run_schedule(Phase::A));  // not a schedule
}

TEST(Schedule, FunctorSystemsKeepTheirState) {
    struct Count {
        int n = 0;
        void operator()(World& w) { w.resource_mut<Log>().lines.push_back(std::to_string(++n)); }
    };
    App app;
    app.add_systems(Update, system(Count{}));
    app.add_systems(Update, system(Count{}));  // a second, independent copy
    app.world().init_resource<Log>();
    app.use_manual_clock();
    app.update();
    app.update();
    // Two frames of two systems: a counter shared by the copies would give 1, 2, 3, 4, and
    // functors copied afresh each frame 1, 1, 1, 1.
    EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"1", "1", "2", "2"}));
}

TEST(Schedule, StagesRunInFrameOrderAndStartupOnce) {
    App app;
    app.set_fixed_loop(false);
    // The stages are filled mostly last to first, so the expected order cannot come from
    // registration.
    app.add_systems(Last, system<sys<6>>());
    app.add_systems(PostUpdate, system<sys<5>>());
    app.add_systems(Update, system<sys<4>>());
    app.add_systems(PreUpdate, system<sys<2>>());
    app.add_systems(First, system<sys<1>>());
    app.add_systems(Startup, system<sys<0>>());
    app.add_systems(FixedUpdate, system<sys<3>>());  // no fixed loop: never runs
    run_once(app);
    app.update();
    EXPECT_EQ(app.world().resource<Log>().lines,
              (std::vector<std::string>{"s0", "s1", "s2", "s4", "s5", "s6", "s1", "s2", "s4", "s5", "s6"}));
}

namespace {
struct Ai {
    void operator()(World& w) { w.resource_mut<Log>().lines.push_back("ai"); }
};
}  // namespace

TEST(Schedule, FunctorsAndLambdasAreLabelledByTheirType) {
    App app;
    auto physics = [](World& w) { w.resource_mut<Log>().lines.push_back("physics"); };
    // Registered first, ordered after the later ones through their types' labels.
    app.add_systems(Update, system<sys<1>>().after(label_of<Ai>()).after(label_of<decltype(physics)>()));
    app.add_systems(Update, system(Ai{}));
    // The string is only a name; the label still comes from the lambda's type, which is how s1
    // above finds it through decltype.
    app.add_systems(Update, system("physics", physics).before(label_of<Ai>()));
    EXPECT_EQ(run_once(app), (std::vector<std::string>{"physics", "ai", "s1"}));
    EXPECT_EQ(label_of<Ai>().name(), "{anonymous}::Ai");
}

TEST(Schedule, OrderingAgainstALabelWithoutSystemsWarnsAtStartUp) {
    // Set up before finish(), which is where the warnings are logged.
    wux::testkit::LogCapture capture;
    App app;
    app.add_systems(Update, system<sys<1>>().after(label_of<Ai>()));       // Ai runs in FixedUpdate only
    app.add_systems(Update, system<sys<2>>().before(label_of<sys<9>>()));  // never added
    app.add_systems(Update, system<sys<3>>().after(label_of<sys<1>>()));   // fine
    app.add_systems(FixedUpdate, system(Ai{}));
    app.configure_sets(Update, sets(Phase::A).after(Phase::B));
    // Gives set A a system, so B is the only side of that ordering without one.
    app.add_systems(Update, system<sys<4>>().in_set(Phase::A));
    app.finish();
    capture.restore();
    const std::string text = capture.text();
    EXPECT_NE(text.find("warning engine: schedule wux::engine::Stage::Update: {anonymous}::sys<1> is ordered against "
                        "{anonymous}::Ai, which has no systems in this schedule"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("sys<2> is ordered against {anonymous}::sys<9>,"), std::string::npos) << text;
    EXPECT_NE(text.find("set <unnamed>::Phase::A is ordered against <unnamed>::Phase::B,"), std::string::npos) << text;
    EXPECT_EQ(text.find("sys<3>"), std::string::npos) << text;
    // One line for each warning: s1 against Ai, s2 against sys<9>, and set A against set B.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}
