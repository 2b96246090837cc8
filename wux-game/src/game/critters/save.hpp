#pragma once
// The boss critters' records at an online sync point: the level-wide state
// with every critter (CrittersSave), one critter with its body parts nested
// inside it (CritterSave) and the victory sequence (VictorySave). They are
// plain data, written and read as RON; the merge of two machines' records
// works on them alone.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/world.hpp"

namespace wux::critters {

struct Critter;

using Vec3f = std::array<float, 3>;

// A critter's state as its number in the records.
inline constexpr std::uint8_t kStateAsleep = 0;
inline constexpr std::uint8_t kStateDead = 1;
inline constexpr std::uint8_t kStateAwake = 2;

// The death progress of a critter whose death clip has run out and whose
// hold is over.
inline constexpr float kDeathOver = 100000.0f;

struct VictorySave {
    std::uint8_t step = 0;
    float timer = 0.0f;
    Vec3f key_at{};
    std::optional<std::pair<float, bool>> key;  // the look's end time, the second look
    bool wizard = false;
    Vec3f wizard_at{};
    std::int32_t fade = 0;
    float countdown = 0.0f;
    bool over = false;

    bool operator==(const VictorySave&) const = default;
    static constexpr std::string_view ron_name = "VictorySave";
    static void fields(auto& s, auto& v) {
        v("step", s.step);
        v("timer", s.timer);
        v("key_at", s.key_at);
        v("key", s.key);
        v("wizard", s.wizard);
        v("wizard_at", s.wizard_at);
        v("fade", s.fade);
        v("countdown", s.countdown);
        v("over", s.over);
    }

    // Whether this sequence is further along than `other`.
    bool ahead_of(const VictorySave& other) const;
    // Why no machine's sequence is at this one (a step it never takes, a
    // number that is not finite); none when one may be.
    std::optional<std::string> impossible() const;
};

struct CritterSave {
    std::array<std::uint32_t, 3> made_at{};
    std::uint8_t state = kStateAsleep;
    float hit_points = 0.0f;
    Vec3f position{};
    float yaw = 0.0f;
    float home_yaw = 0.0f;
    std::pair<Vec3f, float> previous{};
    float floor = 0.0f;
    std::optional<std::uint64_t> ground_node;
    std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> moves;
    std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>> aims;  // player slots
    bool switched = false;
    std::vector<float> ends;
    std::vector<float> pattern_starts;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> pattern;
    std::optional<std::uint64_t> chosen_pattern;
    // hold_until, wake_at, hurt_at, frozen, stunned
    std::tuple<float, float, float, float, float> times{};
    std::pair<std::uint8_t, std::uint8_t> done{};
    float anger = 0.0f;
    float damage_taken = 0.0f;
    std::uint32_t kinds = 0;
    Vec3f push{};
    Vec3f knock{};
    // clip, frame, frames, fps, looping, ended
    std::tuple<std::uint64_t, float, std::uint16_t, std::uint16_t, bool, bool> clip{};
    std::optional<Vec3f> node_at;
    std::optional<Vec3f> node_was;
    std::vector<float> sphere_damage;
    std::vector<bool> spent;
    std::uint32_t blows_dealt = 0;
    float hp_before = 0.0f;
    float now = 0.0f;
    bool missile_hit = false;
    bool mirrored = false;
    std::optional<std::uint64_t> statue;
    std::optional<float> death;
    std::vector<CritterSave> parts;

    bool operator==(const CritterSave&) const = default;
    static constexpr std::string_view ron_name = "CritterSave";
    static void fields(auto& s, auto& v) {
        v("made_at", s.made_at);
        v("state", s.state);
        v("hit_points", s.hit_points);
        v("position", s.position);
        v("yaw", s.yaw);
        v("home_yaw", s.home_yaw);
        v("previous", s.previous);
        v("floor", s.floor);
        v("ground_node", s.ground_node);
        v("moves", s.moves);
        v("aims", s.aims);
        v("switched", s.switched);
        v("ends", s.ends);
        v("pattern_starts", s.pattern_starts);
        v("pattern", s.pattern);
        v("chosen_pattern", s.chosen_pattern);
        v("times", s.times);
        v("done", s.done);
        v("anger", s.anger);
        v("damage_taken", s.damage_taken);
        v("kinds", s.kinds);
        v("push", s.push);
        v("knock", s.knock);
        v("clip", s.clip);
        v("node_at", s.node_at);
        v("node_was", s.node_was);
        v("sphere_damage", s.sphere_damage);
        v("spent", s.spent);
        v("blows_dealt", s.blows_dealt);
        v("hp_before", s.hp_before);
        v("now", s.now);
        v("missile_hit", s.missile_hit);
        v("mirrored", s.mirrored);
        v("statue", s.statue);
        v("death", s.death);
        v("parts", s.parts);
    }

    // Merges a report's record of the same critter into this one: the
    // furthest death wins whole, else the lower hit points; parts pairwise.
    void keep_progress(const CritterSave& report);

    // The player slot of a hero entity; none for no hero.
    using SlotOf = std::function<std::optional<std::uint64_t>(std::optional<engine::Entity>)>;
    // (player slot, hero entity) of the heroes now in the level.
    using Heroes = std::vector<std::pair<std::uint64_t, engine::Entity>>;

    // The record of a live critter and its parts.
    static CritterSave of(const Critter& critter, const SlotOf& slot_of);
    // Writes the record into a live critter and its parts. A hero the
    // critter held is appended to `released`.
    void onto(Critter& critter, const Heroes& heroes, std::vector<engine::Entity>& released) const;
};

struct CrittersSave {
    std::uint32_t rng = 0;
    float now = 0.0f;
    double clock = 0.0;
    std::pair<std::int32_t, float> intro{};
    bool boss_dead = false;
    std::uint64_t players = 0;
    bool legendary_used = false;
    std::pair<std::vector<std::pair<std::uint64_t, float>>, std::int32_t> rocks{{}, -1};
    std::vector<std::tuple<std::uint64_t, bool, bool>> statues;  // placement, woken, done
    std::optional<VictorySave> victory;
    std::vector<CritterSave> critters;

    bool operator==(const CrittersSave&) const = default;
    static constexpr std::string_view ron_name = "CrittersSave";
    static void fields(auto& s, auto& v) {
        v("rng", s.rng);
        v("now", s.now);
        v("clock", s.clock);
        v("intro", s.intro);
        v("boss_dead", s.boss_dead);
        v("players", s.players);
        v("legendary_used", s.legendary_used);
        v("rocks", s.rocks);
        v("statues", s.statues);
        v("victory", s.victory);
        v("critters", s.critters);
    }

    // Why the record lists more than any snapshot may (critters, statues,
    // safe rocks, nested body parts); none when it does not.
    std::optional<std::string> oversize() const;
    // The host merges one machine's report into its snapshot, which never
    // grows past what a snapshot may list; a victory sequence no machine can
    // be at is passed over. False (nothing changed, a warning logged) for a
    // report that `oversize` turns down.
    bool keep_progress(const CrittersSave& report);
};

// Whether the made-at key `a` sorts before `b` (the three numbers in order).
bool made_before(const std::array<std::uint32_t, 3>& a, const std::array<std::uint32_t, 3>& b);
// Sorts records by made-at, keeping the order of equal keys.
void sort_by_made_at(std::vector<CritterSave>& critters);

}  // namespace wux::critters
