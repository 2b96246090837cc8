// Exits: the party leaving the level.
#include <algorithm>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/items/items.hpp"
#include "game/items/tick_steps.hpp"

namespace wux::items {

namespace {

using formats::ItemClass;

constexpr std::uint64_t kSecretRealm = 12;
constexpr std::uint64_t kHubRealm = 13;
// step_leaving takes 2 off at each call, so an ordinary exit sends its level change on the 25th
// call.
constexpr std::int32_t kExitCountdown = 50;
constexpr std::int64_t kMostOpeningClips = 4;
constexpr char kHub[] = "levelL1";

std::optional<std::string> destination_name(const Item& exit) {
    const auto* e = std::get_if<formats::PlacementParams::Exit>(&exit.params.value);
    return e ? e->level : std::nullopt;
}

// The folder of a level the level order lists; none for a realm without a
// list or an index past its end, so that an exit to a level the copy lacks
// starts nothing rather than somewhere else.
std::optional<std::string> listed(const formats::LevelOrder& order, std::uint32_t realm, std::uint32_t index) {
    const auto list = order.realms.find(realm);
    if (list == order.realms.end() || index >= list->second.size()) return std::nullopt;
    return order.folder(realm, index);
}

void tunnel(const Vec3& at, Out& out) { out.sounds.push_back(audio::PlaySoundAt::panned("S_TUNNEL", at, 127)); }

}  // namespace

// Upper and lower case count alike and text past the second character is ignored, so "s4" and
// "S4x" both give (12, 3). 'T' passes with area 0.
std::optional<std::pair<std::uint32_t, std::uint32_t>> exit_destination(std::string_view name) {
    if (name.size() < 2) return std::nullopt;
    const char c = ascii_upper(name.substr(0, 1))[0];
    std::uint32_t area = 0;
    if (c >= 'A' && c <= 'K')
        area = std::uint32_t(c - 'A' + 1);
    else if (c == 'L')
        area = 13;
    else if (c == 'S')
        area = 12;
    else if (c != 'T')
        return std::nullopt;
    if (name[1] < '1' || name[1] > '9') return std::nullopt;
    return std::pair{area, std::uint32_t(name[1] - '1')};
}

// Only the hub reads the exit's own name. In the secret realm the exit leads to the next level in
// the list, and past the last one `listed` gives none. Elsewhere it leads back to the hub, except
// that the first level of realms 5 and 6 leads to the second.
std::optional<std::string> exit_goes_to(const Item& exit, const LevelItems& items) {
    const auto realm = std::uint32_t(items.realm);
    if (items.realm == kSecretRealm) return listed(items.level_order, realm, std::uint32_t(items.level_index + 1));
    if (items.realm == kHubRealm) {
        const auto name = destination_name(exit);
        const auto d = name ? exit_destination(*name) : std::nullopt;
        if (!d) return std::nullopt;
        return listed(items.level_order, d->first, d->second);
    }
    if ((items.realm == 5 || items.realm == 6) && items.level_index == 0) return listed(items.level_order, realm, 1);
    return std::string(kHub);
}

void step_leaving(LevelItems& items, TickOutput& output) {
    if (!items.pending_exit) return;
    // A quiet exit starts at 0, so its first call here reaches -2 and leaves at once; hence the
    // test below is not for equality.
    items.pending_exit->countdown -= 2;
    if (items.pending_exit->countdown > 0) return;
    engine::log::info("items", "exit to {}", items.pending_exit->to);
    output.changes.push_back(exits::ChangeLevelTo::finishing_at(items.pending_exit->to));
    items.pending_exit.reset();
    items.exit_fired = true;
}

// An ordinary exit is ready when every living hero stands in it, a secret exit as soon as one hero
// does. The result must be sorted, because exits_step looks indexes up with a binary search.
void ready_exits(const LevelItems& items, std::span<const std::vector<std::size_t>> lists, std::size_t living,
                 std::vector<std::size_t>& ready) {
    ready.clear();
    auto holds = [](const std::vector<std::size_t>& l, std::size_t e) {
        return std::find(l.begin(), l.end(), e) != l.end();
    };
    // A living hero without a list makes the sizes differ, and no ordinary exit is ready. The test
    // for at least one hero guards lists[0].
    if (lists.size() == living && living >= 1) {
        for (std::size_t e : lists[0])
            if (std::all_of(lists.begin() + 1, lists.end(), [&](const auto& l) { return holds(l, e); }))
                ready.push_back(e);
    }
    for (const auto& l : lists)
        for (std::size_t e : l)
            if (items.items[e].item_type.subtype == kSecretExit) ready.push_back(e);
    std::sort(ready.begin(), ready.end());
    ready.erase(std::unique(ready.begin(), ready.end()), ready.end());
}

void exits_step(LevelItems& items, std::span<const std::size_t> ready, const Vec3& first_living, float first_yaw,
                Out& out) {
    if (items.exit_fired) return;
    for (std::size_t i = 0; i < items.items.size(); ++i) {
        Item& it = items.items[i];
        if (it.item_class() != ItemClass::Exit || it.gone || (it.flags & kShut)) continue;
        const bool secret = it.item_type.subtype == kSecretExit;
        if (!std::binary_search(ready.begin(), ready.end(), i)) {
            // When the party steps off an ordinary exit it returns to clip 0, so its opening
            // starts over.
            if (!secret && it.action != 0) {
                it.play(0);
                it.state = 0;
            }
            continue;
        }
        if (secret) {
            const auto name = destination_name(it);
            // Only the digit of the name counts here: "c3" gives index 2 of the secret realm,
            // whatever its letter.
            const auto d = name ? exit_destination(*name) : std::nullopt;
            // Secret exits always lead into the secret realm.
            const auto folder = d ? listed(items.level_order, std::uint32_t(kSecretRealm), d->second) : std::nullopt;
            it.flags |= kOpened;
            if (!folder) return;
            // Passing this exit's own placement puts it among the changed items, next to the
            // opened containers and the items already gone.
            KeptItems kept = items.kept(it.placement);
            out.secret_exit =
                exits::SecretExitTaken{std::move(kept.changed), std::move(kept.open_doors), first_living, first_yaw};
            items.pending_exit = PendingExit{*folder, 0, true};
            tunnel(first_living, out);
            return;
        }
        const auto destination = exit_goes_to(it, items);
        // Signed: an exit without clips has none to open.
        const std::int64_t m =
            it.actions() == 0 ? 0 : std::min<std::int64_t>(std::int64_t(it.actions()) - 1, kMostOpeningClips);
        // Clips 1 to m play one after another, each started once the last is done. Seven clips
        // give m = 4, three give m = 2; the party leaves when clip m is done.
        if (it.action == 0) {
            it.play(m > 0 ? 1 : 0);
            continue;
        }
        if (std::int64_t(it.action) < m && it.done) {
            it.play(it.action + 1);
            continue;
        }
        if (m == 0 || it.done) {
            it.flags |= kOpened;
            if (destination) {
                items.pending_exit = PendingExit{*destination, kExitCountdown, false};
                tunnel(first_living, out);
            }
            return;
        }
    }
}

void exit_flame(LevelItems& items, const std::optional<Vec3>& first_living, TickOutput& output) {
    const bool on = items.in_exit || (items.pending_exit && !items.pending_exit->quiet);
    if (on && first_living) {
        const Vec3 at{(*first_living)[0], (*first_living)[1] + 4.4f, (*first_living)[2]};
        output.loops.push_back({std::string("S_EXITFLAME"), at, "exit_flame", 0, false, 224});
        items.flame_on = true;
    } else if (items.flame_on) {
        // The empty sound under the same key goes out once, on the first call without a flame,
        // because flame_on is cleared with it. Having no living hero ends the flame too.
        output.loops.push_back({std::nullopt, std::nullopt, "exit_flame", 0, false, 0});
        items.flame_on = false;
    }
}

}  // namespace wux::items
