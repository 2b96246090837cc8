#pragma once
// The game's determinism gate: one scripted session on the game's own
// schedule (every plug-in in the program entry's order on a headless app,
// the fixed tick driven one at a time as online play drives it) on the hero
// course and then in the boss arena, compared every 30th tick with a golden
// file.
//
// Each module's synced state joins in one place as it lands: `parts()` lists
// the sync hashes compared, `counters()` what the session did, so that a
// session that stops exercising a module shows it. Every part is sampled
// field by field from the field list of its synced record (the heroes'
// sync hash walks the same list); a mismatch names the first tick, part,
// entity and field.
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
inline constexpr std::uint64_t kArenaAt = 4500;
inline constexpr std::uint64_t TICKS = 7200;
inline constexpr std::uint64_t kEvery = 30;

// What a sample holds of one module's synced record: its rows, each the
// values of its leaves with their names (the gate's own, not written to the
// golden file).
class Rows;

// One joined module: its synced record, walked into rows by the record's
// field list (the list its save writes), and its sync hash.
struct Part {
    std::string_view name;
    std::uint64_t (*hash)(engine::World&);
    void (*record)(engine::World&, Rows&) = nullptr;  // none for a module that saves no record
};
// Every module that has joined, in module order.
const std::vector<Part>& parts();

// Something the session did: `step` runs after every tick and returns how
// many more of it that tick did (it may keep its own state).
struct Counter {
    std::string_view name;
    std::function<std::uint64_t(engine::World&)> step;
    // What it counts on a tick that changes the level counts too; the
    // others look at the new level afresh (what the change itself did, the
    // old level's things gone, is not the session's doing).
    bool across_levels = false;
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
    engine::World& world();
    // This tick's sample: for every part its record's rows ("tick T part
    // row values...", a row named "record" for the record's own leaves and
    // one per element of its lists, named by placement or number, else by
    // place), then its hash ("tick T part hash H"). `fields` gets, per line,
    // the names of its values.
    std::vector<std::string> sample(std::vector<std::vector<std::string_view>>* fields = nullptr);
    // "name=value" for every counter, space-separated.
    std::string counted() const;
    // What the names of sampled fields point into.
    std::shared_ptr<const void> names() const;

private:
    void enter_arena();
    void settle(std::string_view level);
    struct State;
    std::unique_ptr<State> s_;
};

// The name of value `value` (counted from a row's first value) of line
// `line` of a session; empty when it has none.
using FieldNames = std::function<std::string_view(std::size_t line, std::size_t value)>;

// Every line of a whole session: the samples, then the counters line
// ("counters ticks=4500 ..."), with the names of the samples' values.
struct Run {
    std::vector<std::string> lines;
    std::vector<std::vector<std::string_view>> fields;  // per line
    std::shared_ptr<const void> names;                  // what `fields` point into
    std::size_t samples = 0;
    std::string counted;
    // The first checksum on which the session's two machines parted:
    // "tick T: the machines' checksums differ in P"; none when they agree.
    std::optional<std::string> apart;

    // Names from this run's `fields` (the run must outlive them).
    FieldNames field_names() const;
};
// The session on two machines at once, stepped in lockstep with the same
// inputs; the first one's samples are compared with the golden file and both
// machines' online checksums every kEvery ticks.
Run run();
// Where two machines' online checksums differ: the parts that do.
std::optional<std::string> checksums_apart(engine::World& a, engine::World& b);

// The first difference between a session's lines and the golden file's:
// "tick T, part P, row R, field F: got X, expected Y", "tick T, part P: got
// row R, expected row S", "tick T, part P, hash: ...", "counter: ...", or
// none when they agree. Fields are named by `names` (the session's side).
std::optional<std::string> first_difference(const std::vector<std::string>& got,
                                            const std::vector<std::string>& expected, const FieldNames& names = {});

}  // namespace wux::game_gate
