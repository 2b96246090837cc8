// Merging the critters' sync records of two machines: the host keeps each
// machine's progress (deaths, lost hit points, woken statues, the victory
// sequence) in the snapshot it sends.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "game/critters/save.hpp"
#include "game/critters/sync.hpp"

namespace wux::critters {

namespace {

// In VictorySave::ahead_of, steps 9 to 11, both ends included, are ordered by countdown, step 4 by
// fade and the other steps by timer.
constexpr std::uint8_t kCountdownFirst = 9;
constexpr std::uint8_t kCountdownLast = 11;
constexpr std::uint8_t kFadeStep = 4;

using Statues = std::vector<std::tuple<std::uint64_t, bool, bool>>;

}  // namespace

// Compares the words as unsigned integers, first word first. They hold the bit patterns of the
// spawn position's floats, so this is a fixed order but not a numeric one: -1.0 (0xBF800000) sorts
// after 1.0 (0x3F800000).
bool made_before(const std::array<std::uint32_t, 3>& a, const std::array<std::uint32_t, 3>& b) { return a < b; }

// Stable, so records that share a key keep their relative order.
void sort_by_made_at(std::vector<CritterSave>& critters) {
    std::stable_sort(critters.begin(), critters.end(),
                     [](const CritterSave& a, const CritterSave& b) { return made_before(a.made_at, b.made_at); });
}

// A strict order: two equal records are not ahead of each other, so a tie keeps the one already
// held. Within a step the smaller running value is further along: at step 10, a countdown of 3 is
// ahead of 5.
bool VictorySave::ahead_of(const VictorySave& other) const {
    if (step != other.step) return step > other.step;
    if (step >= kCountdownFirst && step <= kCountdownLast) return countdown < other.countdown;
    if (step == kFadeStep) return fade < other.fade;
    return timer < other.timer;
}

void CritterSave::keep_progress(const CritterSave& report) {
    if (report.death) {
        // NaN is never further along.
        if (!death || *report.death > *death) {
            *this = report;
            return;
        }
    }
    // Hit points merge only while neither side has a death; the lower value wins, so 40 here and
    // 25 there gives 25. NaN is tested apart because std::min would return a NaN first argument.
    if (!death && !report.death) {
        if (std::isnan(hit_points))
            hit_points = report.hit_points;
        else if (!std::isnan(report.hit_points))
            hit_points = std::min(hit_points, report.hit_points);
    }
    // Parts pair up by index. Extra parts here stay as they are, and extra ones in the report are
    // ignored.
    const std::size_t n = std::min(parts.size(), report.parts.size());
    for (std::size_t i = 0; i < n; ++i) parts[i].keep_progress(report.parts[i]);
}

std::optional<std::string> CrittersSave::oversize() const {
    if (critters.size() > kMostSynced || statues.size() > kMostSynced || rocks.first.size() > kMostSynced)
        return fmt::format("{} critters, {} statues and {} safe rocks, more than the {} a record may list",
                           critters.size(), statues.size(), rocks.first.size(), kMostSynced);
    // Body parts, walked without recursion: (record, depth).
    std::vector<std::pair<const CritterSave*, std::size_t>> todo;
    for (const CritterSave& c : critters) todo.emplace_back(&c, 0);
    while (!todo.empty()) {
        // Copied, not referenced, because pop_back destroys the element.
        const auto [c, depth] = todo.back();
        todo.pop_back();
        if (depth > kMostSynced || c->parts.size() > kMostSynced) return std::string("body parts nested too deep");
        for (const CritterSave& part : c->parts) todo.emplace_back(&part, depth + 1);
    }
    return std::nullopt;
}

// Returns false with nothing changed when the report is over size. The size check comes first
// because it also bounds the depth to which CritterSave::keep_progress recurses.
bool CrittersSave::keep_progress(const CrittersSave& report) {
    if (const auto why = report.oversize()) {
        engine::log::warn("critters", "sync point: a machine's critter report lists {}; left out of the merge", *why);
        return false;
    }
    using Key = std::array<std::uint32_t, 3>;
    // Each list looked up through a sorted index: n log n in all.
    const std::set<Key> reported = [&] {
        std::set<Key> keys;
        for (const CritterSave& r : report.critters) keys.insert(r.made_at);
        return keys;
    }();
    auto done_in = [](const Statues& list) {
        std::set<std::uint64_t> done;
        for (const auto& [placement, woken, finished] : list)
            if (finished) done.insert(placement);
        return done;
    };
    // Both sets are taken before the statue flags are merged below, so each shows what one side
    // alone had finished.
    const std::set<std::uint64_t> done_there = done_in(report.statues);
    const std::set<std::uint64_t> done_here = done_in(statues);
    auto waits = [](const CritterSave& c, const std::set<std::uint64_t>& done) {
        return c.statue && !done.contains(*c.statue);
    };
    // A critter the report lacks is dropped, unless its statue is unfinished there: with statue 7
    // not done in the report, its critter stays.
    std::erase_if(critters,
                  [&](const CritterSave& c) { return !reported.contains(c.made_at) && !waits(c, done_there); });

    // The first record of each key, as a walk from the front would find it.
    std::map<Key, std::size_t> here;
    // Indexes are taken after the erase, which shifts records; later additions only append, so
    // they hold until the sort.
    for (std::size_t k = 0; k < critters.size(); ++k) here.try_emplace(critters[k].made_at, k);
    for (const CritterSave& p : report.critters) {
        if (const auto q = here.find(p.made_at); q != here.end()) {
            critters[q->second].keep_progress(p);
        } else if (waits(p, done_here) && critters.size() < kMostSynced) {
            // Never past what a snapshot may list: every machine would refuse it.
            here.emplace(p.made_at, critters.size());
            critters.push_back(p);
        }
    }
    sort_by_made_at(critters);

    std::map<std::uint64_t, std::pair<bool, bool>> theirs;
    for (const auto& [placement, woken, finished] : report.statues) theirs.try_emplace(placement, woken, finished);
    // Flags only go from false to true, and statues that only the report lists are not added.
    for (auto& [placement, woken, done] : statues) {
        const auto r = theirs.find(placement);
        if (r == theirs.end()) continue;
        woken = woken || r->second.first;
        done = done || r->second.second;
    }
    boss_dead = boss_dead || report.boss_dead;
    if (report.victory && (!victory || report.victory->ahead_of(*victory))) {
        if (const auto why = report.victory->impossible())
            engine::log::warn("critters", "sync point: a machine's victory sequence is left out of the merge ({})",
                              *why);
        else
            victory = report.victory;
    }
    return true;
}

}  // namespace wux::critters
