// The items in online play: the records, their merge and their application,
// the checksum and its detail, and the divergence test hook.
#include "game/items/sync.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "formats/ron/floats.hpp"
#include "formats/ron/finite.hpp"
#include "formats/siphash.hpp"
#include "game/population/population.hpp"

namespace wux::items {

namespace {

using formats::ItemClass;

// Carries the level's items between machines in online play. save_synced turns the live list into
// records, keep_progress merges in another machine's records where they show progress, and
// load_synced puts a set of records onto the live items. Records and items pair up by list
// position, so load_synced first brings the run-time items into the record's order. The checksum
// and its detail read the same live list, and test_diverge changes one item on this machine alone.
constexpr std::string_view kConcern = "items";
// Written in place of a live item's shape kind: the centre's three coordinates follow.
constexpr std::uint64_t kCentreWords = 3;

// Placements above kNumberMask belong to items let out during play; those up to and including it
// belong to items built with the level.
bool run_time(std::uint64_t placement) { return placement > kNumberMask; }

// A float as the detail shows it: the shortest decimal that reads back to
// the same value, without an exponent, and a whole number without ".0".
std::string frame_text(float v) {
    std::string s;
    ron::append_float(s, v);
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
}

// A run-time item of a record let out here: where its model goes.
struct LetOut {
    std::string name;
    // Finds the item again once its model is spawned. A pointer into the list could dangle as soon
    // as a later item is added.
    std::uint64_t placement = 0;
    Vec3 position{};
};

}  // namespace

// Strips control characters from UTF-8 text bound for the log. Single bytes below 0x20 and 0x7F
// are dropped, the two-byte controls are dropped as a pair, and other bytes pass unchanged.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed the bytes from 0x80 up would be negative and fall
        // under the 0x20 test.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) continue;
        // U+0080 to U+009F, the second block of control characters.
        if (c == 0xC2 && i + 1 < text.size()) {
            // Only the second byte tells a control from an ordinary character: C2 85 is dropped
            // whole, while C2 A9 fails this test and both its bytes are kept.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out.push_back(char(c));
    }
    return out;
}

// ---------------------------------------------------------------- records

std::uint8_t ItemSave::kind_of(const Item& item) {
    // The kind selects the branch that keep_progress and load_synced take. Whatever is not listed
    // is plain, and load_synced leaves a plain item alone when its state or action differs from
    // the record.
    switch (item.item_class()) {
        case ItemClass::Powerup: return sync_kind::kTreasure;
        // Only a locked container counts as a chest, whose opening is carried over to other
        // machines.
        case ItemClass::Container: return (item.flags & kLocked) ? sync_kind::kChest : sync_kind::kPlain;
        case ItemClass::Door: return sync_kind::kDoor;
        case ItemClass::Trigger:
        case ItemClass::Trap:
        case ItemClass::DamageTile:
        case ItemClass::Exit:
        case ItemClass::Transporter:
        case ItemClass::Rotator: return sync_kind::kWhole;
        case ItemClass::Obstacle:
            switch (item.item_type.subtype) {
                case kFallingRock:
                case kFallingLog:
                case kFallingQuiet:
                case kFallingSlow: return sync_kind::kFalling;
                default: return sync_kind::kPlain;
            }
        default: return sync_kind::kPlain;
    }
}

// Copies a live item into a record. Its model and animation stay behind, as they belong to this
// machine, and its type is kept only as a name.
ItemSave ItemSave::of(const Item& item) {
    ItemSave s;
    s.placement = item.placement;
    s.name = item.name();
    s.kind = kind_of(item);
    s.flags = item.flags;
    s.state = item.state;
    s.action = item.action;
    s.frame = item.frame;
    s.done = item.done;
    s.timer = item.timer;
    s.amount = item.amount;
    s.delay = item.delay;
    s.stage = item.stage;
    s.hit_points = item.hit_points;
    s.leaving = item.leaving;
    s.gone = item.gone;
    s.held = item.held;
    s.inside = item.inside;
    s.holds = item.holds;
    s.position = item.position;
    s.rotation = item.rotation;
    s.falling = item.falling;
    s.centre = item.shape.centre;
    s.axes = item.shape.axes;
    return s;
}

// Writes back the fields that need no decision. Flags, state, action, leaving, gone and held are
// left out: load_synced must settle those before it calls this.
void ItemSave::onto(Item& item) const {
    item.frame = frame;
    item.done = done;
    item.timer = timer;
    item.amount = amount;
    item.delay = delay;
    item.stage = stage;
    item.hit_points = hit_points;
    item.position = position;
    item.rotation = rotation;
    item.falling = falling;
    item.shape.centre = centre;
    item.shape.axes = axes;
    item.inside = inside;
    item.holds = holds;
}

// Gives the reason a record can't be used, or nullopt if it passes. A count equal to its limit
// still passes.
std::optional<std::string> ItemsSave::refusal() const {
    if (items.size() > kMostSyncedItems)
        return fmt::format("the items' record lists {} items, more than {}", items.size(), kMostSyncedItems);
    const auto late =
        std::count_if(items.begin(), items.end(), [](const ItemSave& s) { return run_time(s.placement); });
    if (std::size_t(late) > kMostRunTimeItems)
        return fmt::format("the items' record lists {} run-time items, more than {}", late, kMostRunTimeItems);
    for (const ItemSave& s : items)
        if (s.kind > sync_kind::kLast)
            return fmt::format("the items' record gives item {:x} the kind {}", s.placement, s.kind);
    // A NaN or an infinity would otherwise reach live positions and shapes through onto.
    if (const auto at = ron::non_finite(*this))
        return fmt::format("the items' record holds a number that is not finite ({})", *at);
    return std::nullopt;
}

// Merges other into this record and tells whether it did. A refusal, before or after the merge,
// leaves items as they were.
bool ItemsSave::keep_progress(const ItemsSave& other) {
    if (const auto why = other.refusal()) {
        engine::log::warn(kConcern, "sync point: {}; not merged", *why);
        return false;
    }
    // The work is done on a copy, so that a merge refused at the end has changed nothing.
    std::vector<ItemSave> merged = items;
    // The first record of each (placement, name), as the walk finds partners.
    std::map<std::pair<std::uint64_t, std::string>, std::size_t> first;
    // try_emplace keeps the earliest index when a pair repeats.
    for (std::size_t k = 0; k < merged.size(); ++k) first.try_emplace({merged[k].placement, merged[k].name}, k);
    for (std::size_t i = 0; i < other.items.size(); ++i) {
        const ItemSave& p = other.items[i];
        std::optional<std::size_t> partner;
        // The same index is tried first, which also keeps repeated records apart: with equal
        // records at 3 and 7 on both sides, 7 pairs with 7, where the map would answer 3 for both.
        if (i < merged.size() && merged[i].placement == p.placement && merged[i].name == p.name) {
            partner = i;
        } else if (const auto it = first.find({p.placement, p.name}); it != first.end()) {
            partner = it->second;
        }
        if (!partner) {
            // A built item without a partner is dropped. A run-time one is appended and entered in
            // the map, so that a repeat of it in other finds this copy instead of being added
            // again.
            if (run_time(p.placement)) {
                first.try_emplace({p.placement, p.name}, merged.size());
                merged.push_back(p);
            }
            continue;
        }
        ItemSave& q = merged[*partner];
        // Progress counts in one direction: a door, chest or falling item opened there but not
        // here, or a treasure gone or leaving there and neither here. Other kinds bring no
        // progress of their own.
        bool nothing_new = true;
        switch (q.kind) {
            case sync_kind::kDoor:
            case sync_kind::kChest:
            case sync_kind::kFalling: nothing_new = !((p.flags & kOpened) && !(q.flags & kOpened) && !q.gone); break;
            case sync_kind::kTreasure: nothing_new = !((p.gone || p.leaving) && !(q.gone || q.leaving)); break;
            default: break;
        }
        // An item held here but not there takes the other record even without progress, so that
        // letting go carries over. With q.held true and p.held false the second test fails, and
        // the copy below is made.
        if (nothing_new && (!q.held || p.held)) continue;
        // The kind stays this machine's: it is what the item here is.
        const std::uint8_t kind = q.kind;
        // The whole record is taken, not just the flag that decided it, so that state, timer and
        // position come from one machine.
        q = p;
        q.kind = kind;
    }
    ItemsSave result{std::move(merged)};
    // Appended run-time items can take the list past a limit that other kept by itself, so the
    // result is checked again before it replaces items.
    if (const auto why = result.refusal()) {
        engine::log::warn(kConcern, "sync point: merged, {}; not merged", *why);
        return false;
    }
    items = std::move(result.items);
    return true;
}

// ---------------------------------------------------------------- checksum

std::uint64_t LevelItems::sync_hash() const {
    // Machines agree only if each feeds the same fields in the same order and width, so a change
    // to the writes below changes the checksum for all. List order counts too.
    SyncHasher h;
    h.write_len(items.size());
    h.write_bool(in_exit);
    h.write_bool(pending_exit.has_value());
    for (const Item& i : items) {
        h.write_u64(i.placement);
        // A gone item adds only its placement and a 1. Its other fields may differ between
        // machines, since load_synced doesn't copy them when both sides have it gone.
        if (i.gone) {
            h.write_u8(1);
            continue;
        }
        h.write_u64(i.state);
        h.write_u64(i.action);
        h.write_f32(i.frame);
        h.write_i32(i.timer);
        h.write_i32(i.amount);
        h.write_i32(i.delay);
        h.write_u16(std::uint16_t(i.stage));
        h.write_u16(std::uint16_t(i.hit_points));
        h.write_bool(i.leaving);
        h.write_u8(0);
        h.write_bool(i.held);
        h.write_u64(kCentreWords);
        for (float c : i.shape.centre) h.write_f32(c);
    }
    return h.finish();
}

// Lists the items in order, parted by semicolons. Gone items are shown in full although sync_hash
// stops at their placement, so a difference in their other fields does not explain a checksum
// mismatch. The centre is given as hex bits, which shows differences that rounded decimals would
// hide.
std::string LevelItems::sync_detail() const {
    std::string out;
    for (const Item& i : items) {
        if (!out.empty()) out += "; ";
        fmt::format_to(
            std::back_inserter(out),
            "{:x} {} state {} action {} frame {} timer {} amount {} delay {} stage {} hp {} leaving {} gone {} "
            "held {} at {:08x} {:08x} {:08x}",
            i.placement, i.name(), i.state, i.action, frame_text(i.frame), i.timer, i.amount, i.delay, i.stage,
            i.hit_points, i.leaving, i.gone, i.held, detmath::sync_bits(i.shape.centre[0]),
            detmath::sync_bits(i.shape.centre[1]), detmath::sync_bits(i.shape.centre[2]));
    }
    return out;
}

// The form the checksum registration takes; a world without LevelItems counts as 0.
std::uint64_t sync_hash(const engine::World& world) {
    const auto* items = world.get_resource<LevelItems>();
    return items ? items->sync_hash() : 0;
}

// ---------------------------------------------------------------- save and load

std::optional<ItemsSave> save_synced(const engine::World& world) {
    const auto* items = world.get_resource<LevelItems>();
    // No resource gives nullopt, while a level without items gives an empty record.
    if (!items) return std::nullopt;
    ItemsSave s;
    s.items.reserve(items->items.size());
    // Gone items are recorded too: load_synced pairs by position, and leaving one out would shift
    // the pairs after it.
    for (const Item& i : items->items) s.items.push_back(ItemSave::of(i));
    return s;
}

// Opens a chest without its effects being passed on. An index past the end does nothing. The list
// may grow, so references into it must not be used after this call.
void open_quietly(LevelItems& items, std::size_t index) {
    if (index >= items.items.size()) return;
    // The chest opens as a hero's key opens it; what it would sound is dropped.
    Out quiet;
    open_chest(items, index, quiet);
}

// Brings the live items in line with a record: first the run-time items, so that the lists line
// up, then each pair by position, then models and transforms. Returns false only when the record
// is refused, before anything is changed; a world without items counts as success.
bool load_synced(engine::World& world, const ItemsSave& save) {
    if (const auto why = save.refusal()) {
        engine::log::warn(kConcern, "sync point: {}; left as they are", *why);
        return false;
    }
    auto* level = world.get_resource_mut<LevelItems>();
    if (!level) return true;
    LevelItems& li = *level;
    const auto* population = world.get_resource<population::LevelPopulation>();
    // Without a population the list of types is empty, and a run-time item missing here is logged
    // and skipped below.
    const std::span<const formats::ItemType> types =
        population ? std::span<const formats::ItemType>(population->population.item_types)
                   : std::span<const formats::ItemType>{};
    engine::Commands& commands = world.commands();

    std::int32_t let_out = 0;
    std::uint64_t stay = 0;
    std::vector<LetOut> attach;
    std::vector<std::pair<engine::Entity, Vec3>> moved;

    // Run-time items stand after the built ones: set them aside, then take
    // back, in the record's order, those the record has.
    const auto split =
        std::find_if(li.items.begin(), li.items.end(), [](const Item& i) { return run_time(i.placement); });
    // With A, B, r1, r2 here and r2, r3 as the record's run-time items, r2 is put back, r3 is let
    // out anew and r1 stays in the tail to be removed. The list ends as A, B, r2, r3.
    std::vector<Item> tail(std::make_move_iterator(split), std::make_move_iterator(li.items.end()));
    li.items.erase(split, li.items.end());
    for (const ItemSave& r : save.items) {
        if (!run_time(r.placement)) continue;
        const auto here =
            std::find_if(tail.begin(), tail.end(), [&](const Item& i) { return i.placement == r.placement; });
        if (here != tail.end()) {
            li.items.push_back(std::move(*here));
            // Erased so that a repeated placement in the record can't take the same moved-from
            // item twice.
            tail.erase(here);
            continue;
        }
        const auto type =
            std::find_if(types.begin(), types.end(), [&](const formats::ItemType& t) { return t.name == r.name; });
        if (type == types.end()) {
            engine::log::warn(kConcern, "sync point: no item type {} for item {}", printable(r.name), r.placement);
            continue;
        }
        if (!li.release_as(r.placement, *type, r.position, r.rotation, true, r.amount, r.delay).first) continue;
        ++let_out;
        // The item just released stands at the end of the list.
        Item& i = li.items.back();
        // A new item has no local progress to weigh against the record, so the fields that onto
        // leaves out are taken as they are.
        i.flags = r.flags;
        i.state = r.state;
        i.action = r.action;
        i.leaving = r.leaving;
        i.gone = r.gone;
        i.held = r.held;
        r.onto(i);
        // An item that is gone or still inside gets no model. The others wait until the queued
        // commands have been applied.
        if (!r.gone && !r.inside) attach.push_back({r.name, r.placement, r.position});
    }
    for (Item& i : tail) {
        engine::log::debug(kConcern, "sync point: item {} ({}) isn't out on the other machines: it goes", i.placement,
                           i.name());
        if (i.model) commands.despawn(*i.model);
    }
    tail.clear();

    // Records and items pair up by position; a pair that names different
    // items stays as this machine has it.
    for (std::size_t k = 0; k < save.items.size() && k < li.items.size(); ++k) {
        // The live item is reached by index, because a chest opened below can grow the list. The
        // loop reads the size again on each turn, so an item added that way can meet a record too.
        const ItemSave& r = save.items[k];
        if (!r.same_item(li.items[k])) {
            ++stay;
            continue;
        }
        // Judged from the live item, not from the record's kind, and before its flags are changed
        // below.
        const std::uint8_t kind = ItemSave::kind_of(li.items[k]);
        switch (kind) {
            case sync_kind::kTreasure: {
                Item& i = li.items[k];
                // A treasure goes one way only: it can become gone or leaving here, but one
                // already taken here is not brought back.
                if (r.gone && !i.gone)
                    li.free(i.placement, commands);
                else if (r.leaving && !i.leaving && !i.gone)
                    i.leaving = true;
                break;
            }
            case sync_kind::kDoor:
            case sync_kind::kFalling:
                // Only the flag is set here; state, action and frame follow further down if the
                // rest agrees.
                if ((r.flags & kOpened) && !(li.items[k].flags & kOpened)) li.items[k].flags |= kOpened;
                break;
            case sync_kind::kChest:
                // Opening runs only from state 0, so a chest whose state has moved on is not
                // opened a second time.
                if ((r.flags & kOpened) && !(li.items[k].flags & kOpened) && li.items[k].state == 0) {
                    li.items[k].flags |= kOpened;
                    open_quietly(li, k);  // may let an item out at the end of the list
                }
                break;
            case sync_kind::kWhole: li.items[k].flags = r.flags; break;
            default: break;
        }
        // Looked up afresh, since open_quietly may have moved the list's storage.
        Item& i = li.items[k];
        if (i.gone && r.gone) continue;
        // An item can be let go here but not taken up: one held only in the record fails the next
        // test and stays free.
        if (i.held && !r.held) i.held = false;
        // If any of the four still differs, the record's timers and position describe another
        // situation and are not copied. A treasure gone here but present in the record ends up
        // here and is counted.
        if (i.flags != r.flags || i.leaving != r.leaving || i.gone != r.gone || i.held != r.held) {
            ++stay;
            continue;
        }
        if (i.state != r.state || i.action != r.action) {
            if (kind == sync_kind::kPlain) {
                ++stay;
                continue;
            }
            // play comes first, so that the record's state, and the frame and done that onto
            // writes, have the last word.
            i.play(r.action);
            i.state = r.state;
        }
        // Kept before onto overwrites it, for the comparison below.
        const Vec3 was = i.position;
        r.onto(i);
        // A NaN coordinate never compares equal, so it counts as moved.
        const bool shifted = !(was[0] == r.position[0] && was[1] == r.position[1] && was[2] == r.position[2]);
        // Only the entity and the new place are noted; the transform is written after the commands
        // have been applied.
        if (kind == sync_kind::kTreasure && shifted && !r.inside && i.model) moved.emplace_back(*i.model, r.position);
    }
    const std::size_t records = save.items.size(), here = li.items.size();
    // Whatever has no partner counts as staying: 12 records against 10 items add 2. The larger
    // comes first because the sizes are unsigned and 10 - 12 would wrap.
    stay += records > here ? records - here : here - records;

    // Carries out the queued despawns before new models are spawned.
    world.apply_commands();
    const auto* models = world.get_resource<population::ContentModels>();
    if (!attach.empty() && models) {
        std::vector<std::pair<std::uint64_t, engine::Entity>> spawned;
        for (const LetOut& a : attach) {
            const auto e = models->spawn(
                a.name, engine::Transform::from_translation({a.position[0], a.position[1], a.position[2]}),
                std::size_t(a.placement), world.commands());
            if (e) spawned.emplace_back(a.placement, *e);
        }
        // The spawned entities must exist before their ItemRig can be read.
        world.apply_commands();
        // The new models are tied to their items here, as the level's own
        // are when it is built.
        auto& items = world.resource_mut<LevelItems>();
        for (const auto& [placement, e] : spawned) {
            Item* i = items.find(placement);
            // A model whose item is missing, gone or already has one is removed again, or it would
            // stand in the level without an item. This also covers a placement queued twice.
            if (!i || i->gone || i->model) {
                world.commands().despawn(e);
                continue;
            }
            i->model = e;
            if (const auto* rig = world.get<population::ItemRig>(e); rig && rig->skeleton) {
                i->anim = rig->skeleton;
                i->mount = rig->skeleton->node_index("NULL1").has_value();
            }
        }
        world.apply_commands();
    }
    for (const auto& [e, at] : moved)
        if (auto* t = world.get_mut<engine::Transform>(e)) t->translation = {at[0], at[1], at[2]};
    if (let_out > 0)
        engine::log::info(kConcern, "sync point: {} items let out on another machine are out here", let_out);
    if (stay != 0) engine::log::info(kConcern, "sync point: {} items stay as this machine has them", stay);
    return true;
}

// ---------------------------------------------------------------- divergence

void test_diverge(engine::World& world, std::string_view part) {
    auto* level = world.get_resource_mut<LevelItems>();
    if (!level) return;
    LevelItems& li = *level;
    // Any word other than "item" and "door" means a container.
    const ItemClass::Kind wanted = part == "item"   ? ItemClass::Powerup
                                   : part == "door" ? ItemClass::Door
                                                    : ItemClass::Container;
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < li.items.size() && !found; ++k) {
        const Item& i = li.items[k];
        // The first untouched item of the class is taken; one already opened, gone or leaving
        // would leave little to change.
        if (i.gone || i.leaving || (i.flags & kOpened) || i.state != 0 || i.item_class() != wanted) continue;
        // An unlocked container is plain to the sync code, so only a locked one serves as a chest.
        if (wanted == ItemClass::Container && !(i.flags & kLocked)) continue;
        found = k;
    }
    if (!found) {
        engine::log::warn(kConcern, "WUX_DESYNC_AT: no {} left to change", part);
        return;
    }
    Item& i = li.items[*found];
    engine::log::info(kConcern, "WUX_DESYNC_AT: {} {} ({})", part, i.placement, i.name());
    if (wanted == ItemClass::Powerup) {
        li.free(i.placement, world.commands());
    } else if (wanted == ItemClass::Door) {
        // sync_hash doesn't read flags, so this line by itself leaves the checksum as it was.
        i.flags |= kOpened;
    } else {
        i.flags |= kOpened;
        // The list may grow in this call, so i must not be used after it.
        open_quietly(li, *found);
    }
}

}  // namespace wux::items
