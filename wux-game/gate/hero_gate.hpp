#pragma once
// The determinism gate's scripted session: four heroes walk, fight and turn
// on the hero course (walls, a step, a ledge, water, a moving lift) for a few
// thousand ticks with scripted controls. Every 30th tick each hero's synced
// body is written as one line of named fields (floats as their bit
// patterns), so that two builds that disagree name the first tick and field.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wux::formats {
struct Atree;
}

namespace wux::hero_gate {

// A clip tree with one clip per action, named after it: stands, idles, walks,
// runs and GRABBED loop over 20 frames, the rest play once over 8 to 16.
std::shared_ptr<const formats::Atree> action_clips();

inline constexpr std::uint64_t TICKS = 3000;

// The session, steppable one tick at a time (the benchmark steps it).
class Session {
public:
    Session();
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
    void step();
    std::uint64_t tick() const;
    // One line per hero: "tick T slot S field value... field value...".
    std::vector<std::string> sample() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Every sample line of a whole session.
std::vector<std::string> run();

// The first difference between two sample lists: "tick T, slot S, field F:
// got X, expected Y", or none when they agree.
std::optional<std::string> first_difference(const std::vector<std::string>& got,
                                            const std::vector<std::string>& expected);

}  // namespace wux::hero_gate
