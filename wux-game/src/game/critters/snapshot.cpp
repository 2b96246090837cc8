// Merging the critters' sync records of two machines: the host keeps each
// machine's progress (deaths, lost hit points, woken statues, the victory
// sequence) in the snapshot it sends.
#include <algorithm>
#include <cmath>

#include "game/critters/save.hpp"

namespace wux::critters {

namespace {

constexpr std::uint8_t kCountdownFirst = 9;
constexpr std::uint8_t kCountdownLast = 11;
constexpr std::uint8_t kFadeStep = 4;

using Statues = std::vector<std::tuple<std::uint64_t, bool, bool>>;

bool statue_done(const Statues& statues, std::uint64_t placement) {
    return std::any_of(statues.begin(), statues.end(),
                       [&](const auto& s) { return std::get<0>(s) == placement && std::get<2>(s); });
}

// A statue critter whose statue the given list has not yet let out.
bool statue_waits(const CritterSave& c, const Statues& statues) {
    return c.statue && !statue_done(statues, *c.statue);
}

}  // namespace

bool made_before(const std::array<std::uint32_t, 3>& a, const std::array<std::uint32_t, 3>& b) {
    return a < b;
}

void sort_by_made_at(std::vector<CritterSave>& critters) {
    std::stable_sort(critters.begin(), critters.end(),
                     [](const CritterSave& a, const CritterSave& b) { return made_before(a.made_at, b.made_at); });
}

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
    if (!death && !report.death) {
        if (std::isnan(hit_points)) hit_points = report.hit_points;
        else if (!std::isnan(report.hit_points)) hit_points = std::min(hit_points, report.hit_points);
    }
    const std::size_t n = std::min(parts.size(), report.parts.size());
    for (std::size_t i = 0; i < n; ++i) parts[i].keep_progress(report.parts[i]);
}

void CrittersSave::keep_progress(const CrittersSave& report) {
    auto reported = [&](const std::array<std::uint32_t, 3>& key) {
        return std::any_of(report.critters.begin(), report.critters.end(),
                           [&](const CritterSave& r) { return r.made_at == key; });
    };
    std::erase_if(critters, [&](const CritterSave& c) { return !reported(c.made_at) && !statue_waits(c, report.statues); });

    for (const CritterSave& p : report.critters) {
        auto q = std::find_if(critters.begin(), critters.end(), [&](const CritterSave& c) { return c.made_at == p.made_at; });
        if (q != critters.end()) {
            q->keep_progress(p);
        } else if (statue_waits(p, statues)) {
            critters.push_back(p);
        }
    }
    sort_by_made_at(critters);

    for (auto& [placement, woken, done] : statues) {
        auto r = std::find_if(report.statues.begin(), report.statues.end(),
                              [key = placement](const auto& s) { return std::get<0>(s) == key; });
        if (r == report.statues.end()) continue;
        woken = woken || std::get<1>(*r);
        done = done || std::get<2>(*r);
    }
    boss_dead = boss_dead || report.boss_dead;
    if (report.victory && (!victory || report.victory->ahead_of(*victory))) victory = report.victory;
}

}  // namespace wux::critters
