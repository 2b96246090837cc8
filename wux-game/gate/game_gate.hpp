#pragma once
// The game's determinism gate: one scripted session on the game's own
// schedule (every plug-in in the program entry's order on a headless app,
// the fixed tick driven one at a time as online play drives it) on the hero
// course and then in the boss arena, compared every 30th tick with a golden
// file.
//
// Each module's synced state joins in one place as it lands: `parts()` lists
// the sync hashes compared, `counters()` what the session did, so that a
// session that stops exercising a module shows it. The heroes are sampled
// field by field from the same field list their sync hash walks; a mismatch
// names the first tick, part or hero slot, and field.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world.hpp"

namespace wux::formats {
struct Atree;
}

namespace wux::game_gate {

// A clip tree with one clip per action, named after it: stands, idles, walks,
// runs and GRABBED loop over 20 frames, the rest play once over 8 to 16 (for
// the hero tick's tests and benchmarks, which run without class models).
std::shared_ptr<const formats::Atree> action_clips();

// The course's ticks, then the boss arena's.
inline constexpr std::uint64_t ARENA_AT = 4500;
inline constexpr std::uint64_t TICKS = 5400;
inline constexpr std::uint64_t EVERY = 30;

// One module's sync hash over the world.
struct Part {
    std::string_view name;
    std::uint64_t (*hash)(engine::World&);
};
// Every module that has joined, in module order.
const std::vector<Part>& parts();

// Something the session did: `step` runs after every tick and returns how
// many more of it that tick did (it may keep its own state).
struct Counter {
    std::string_view name;
    std::function<std::uint64_t(engine::World&)> step;
};
// Fresh counters for a session.
std::vector<Counter> counters();

// The session, steppable one tick at a time (the benchmark steps it).
class Session {
public:
    Session();
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    void step();
    std::uint64_t tick() const;
    // This tick's sample lines: one per hero, then one per part.
    std::vector<std::string> sample();
    // "name=value" for every counter, space-separated.
    std::string counted() const;

private:
    void enter_arena();
    struct State;
    std::unique_ptr<State> s_;
};

// The first line of the golden file: the column names of the hero lines.
std::string hero_header();

// Every line of a whole session: the header, the samples, then the counters
// line ("counters ticks=4500 ...").
struct Run {
    std::vector<std::string> lines;
    std::size_t samples = 0;
    std::string counted;
};
Run run();

// The first difference between a session's lines and the golden file's:
// "tick T, hero slot S, field F: got X, expected Y", "tick T, part P: ...",
// "counter C: ...", or none when they agree.
std::optional<std::string> first_difference(const std::vector<std::string>& got,
                                            const std::vector<std::string>& expected);

}  // namespace wux::game_gate
