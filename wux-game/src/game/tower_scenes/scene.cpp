// The wizard's scene, one fixed tick at a time: the appearance, the caption
// and voice, the placement and the placement steps that follow it.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/message_box/message_box.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/quest/quest.hpp"
#include "game/tower_scenes/scene.hpp"
#include "game/world/world.hpp"

namespace wux::tower_scenes {

namespace {

// Two clocks are used here: scene.clock, delay and fade count fields, two to a tick, while
// scene.hold counts seconds, a thirtieth to a tick. The 120 fields before the speech are 60 ticks,
// about two seconds.
constexpr float kFieldsPerTick = 2.0f;
constexpr float kTickSeconds = 0.033333335f;
constexpr float kSpeechAfter = 120.0f;  // fields from the appearance to the speech
constexpr float kCaptionY = 312.0f;
constexpr float kAnnouncerWait = 10.0f;
constexpr float kRankHold = 0.5f;
constexpr float kChainHold = 2.0f;
constexpr float kFadeFields = 180.0f;
// Counted in fields from the start of the speech, not from the appearance.
constexpr float kLitAfter = 239.0f, kGemAfter = 269.0f, kRankFor = 360.0f;
// Long enough to outlast the speech; leave() ends the cut by setting its counters to zero.
constexpr float kHoldingCut = 1'000'000.0f;
// The extra part starts at 300, and the placement steps time their sounds by how far it has
// fallen.
constexpr float kPlaceCutFields = 40.0f, kPlaceCutExtra = 300.0f;
constexpr std::uint8_t kVolume = 255;
constexpr std::uint8_t kLastGate = 255;

constexpr std::uint16_t kRuneCut = 201, kShardCut = 202, kRune13Cut = 203, kLightCut = 204, kLastGateCut = 205;
constexpr std::uint32_t kShardMarks = 0x1fe;  // marks 1 to 8
constexpr std::uint32_t kGateMarks = 0x3fe;   // marks 1 to 9
constexpr std::uint32_t kMark10 = 1u << 10;
constexpr std::uint32_t kTwelveRunes = 0xfff;  // runes 0 to 11
constexpr std::uint32_t kAllRunes = 0x1fff;    // runes 0 to 12
constexpr std::uint8_t kRune13 = 12;

constexpr std::string_view kWindowFrame = "L1WINDOWFRAME", kRunePlace = "L1RUNEPLACE", kRune13Place = "L1RUNE13";
constexpr std::string_view kStainedGlass = "S_STNDGLASS", kRuneHit = "S_RUNEHIT", kRuneFall = "S_RUNEFALL",
                           kShard8 = "S_SHRD8", kAllShardsSound = "S_SHRDS127";
constexpr std::array<std::string_view, 4> kLevelUp{"LEVELUP_YEL", "LEVELUP_BLU", "LEVELUP_RED", "LEVELUP_GRE"};
constexpr std::array<std::string_view, 4> kGem{"GETGEMYELLOW", "GETGEMBLUE", "GETGEMRED", "GETGEMGREEN"};
constexpr std::string_view kGemFolder = "POWERUPS";

std::string vec_text(const Vec3& v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }

// A colour past the four uses the last slot, which keeps the effect tables in range.
std::size_t colour_slot(std::size_t colour) { return std::min<std::size_t>(colour, 3); }

void sound(Out& out, std::string_view name) {
    out.sounds.push_back(audio::PlaySoundAt{std::string(name), std::nullopt, false, kVolume});
}

// A missing camera or cut counts as done, so a camera point that isn't in the level can't hold up
// the steps.
bool cut_done(const play_camera::PlayCamera* camera) {
    return !camera || !camera->cut || (camera->cut->fields_left < 5.0f && camera->cut->extra < 5.0f);
}
float extra_time(const play_camera::PlayCamera* camera) { return camera && camera->cut ? camera->cut->extra : 0.0f; }

// Sets up a follow-up announcement after a placement step. Clearing the clock makes the wizard's
// 120 fields run again, and step goes to 0 because the new announcement's own placement will
// choose the next one.
void chain(Scene& scene, Announce next) {
    scene.announce = next;
    scene.delay = 0.0f;
    scene.clock = 0.0f;
    scene.shown = false;
    scene.hold = kChainHold;
    scene.step = 0;
}

// The fade of steps 116, 126 and 136.
void fade_in(Scene& scene, bool ray) {
    // From 180 this takes 90 calls, about three seconds, with f falling from 1 to 0.
    scene.fade = std::max(scene.fade - kFieldsPerTick, 0.0f);
    const float f = scene.fade / kFadeFields;
    if (scene.revealing) scene.reveals.set(*scene.revealing, f);
    if (ray) scene.ray = f;
    if (scene.fade < 1.0f) {
        // The exit is forgotten as its last value is set, so a later fade can't touch it by
        // mistake.
        if (const auto code = std::exchange(scene.revealing, std::nullopt)) scene.reveals.set(*code, 0.0f);
        if (ray) scene.ray = 0.0f;
        // Steps 116, 126 and 136 become 16, 26 and 36, which wait for the cut and chain the next
        // announcement.
        scene.step = std::uint8_t(scene.step - 100);
    }
}

std::optional<Vec3> node_at(const mechanics::LevelNodes& nodes, std::string_view name) {
    for (std::size_t i = 0; i < nodes.nodes.size(); ++i)
        if (nodes.nodes[i].name == name) return nodes.point(i);
    return std::nullopt;
}

// The caption can never report its last line: nothing to show, or its key is
// in no table. The scene then goes on as though it had been read.
bool unshowable(const message_box::Captions& captions, const message_box::ShowCaption& c) {
    // A caption with its own text is judged by that text alone; the key is looked up when there is
    // none.
    if (c.text) return c.text->empty();
    return !message_box::group(c.english ? captions.english : captions.scroll, c.name);
}

bool caption_read(const message_box::Captions& captions, bool cannot_show) {
    return cannot_show || captions.last_line_out();
}

}  // namespace

// Gives an index into the locators and not a pointer, since that is what StartCut carries. The
// first match wins.
std::optional<std::size_t> camera_point(const std::vector<formats::Locator>& locators, std::uint16_t id) {
    for (std::size_t i = 0; i < locators.size(); ++i)
        if (locators[i].code == formats::Locator::kTriggerCamera && locators[i].slot == id) return i;
    return std::nullopt;
}

// With no such camera point there is a warning and no cut; the caller's step goes on regardless.
void place_cut(const std::vector<formats::Locator>& locators, std::uint16_t id, Out& out) {
    if (const auto at = camera_point(locators, id)) {
        out.cuts.push_back(play_camera::StartCut{*at, kPlaceCutFields, 0.0f, kPlaceCutExtra, std::nullopt});
    } else {
        engine::log::warn("tower_scenes", "the tower has no camera point {:#x}", id);
    }
}

// Spawns the wizard at the lookout nearest the middle of the party and points the camera at him.
// The kind picks the camera: 0 for a rank, 1 for the shard announcements, 2 for the others.
// Without a lookout scene.wizard stays empty, which is what makes step_scene call this again.
void appear(Scene& scene, std::uint8_t kind, const Context& c, Out& out) {
    Vec3 centre(0.0f);
    if (!c.heroes.empty()) {
        for (const Vec3& p : c.heroes) centre += p;
        // Guarded by the check for heroes, as an empty party would divide by zero; the centre is
        // then the origin.
        centre /= float(c.heroes.size());
    }
    const formats::Locator* lookout = nullptr;
    float best = 0.0f;
    for (const formats::Locator& l : *c.locators) {
        if (l.kind != formats::LocatorKind::Code8) continue;
        const Vec3 d = Vec3(l.position.x, l.position.y, l.position.z) - centre;
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // Squared distance is enough for comparing. On a tie the earlier locator stays.
        if (!lookout || d2 < best) {
            lookout = &l;
            best = d2;
        }
    }
    if (!lookout) {
        // Tried again every tick; said once per scene.
        if (!scene.lookout_warned) engine::log::warn("tower_scenes", "the tower has no lookout for the wizard");
        scene.lookout_warned = true;
        return;
    }
    if (scene.apparition && c.commands) {
        const engine::Entity root =
            character::CharacterModel::spawn(scene.apparition, population::lookout_transform(*lookout), *c.commands);
        c.commands->insert(root, world::LevelEntity{});
        scene.wizard = root;
    }
    const std::uint8_t number = lookout->tag;
    static constexpr std::array<std::uint16_t, 3> kOffsets{170, 220, 240};
    // The kind sets where the search in kOffsets starts, and later entries are fallbacks. Lookout
    // 5 with kind 1 tries camera 225, then 245; kind 2 tries 175 first, and kind 0 just 245.
    const std::size_t first = kind == 0 ? 2 : kind == 1 ? 1 : 0;
    std::optional<std::size_t> at;
    for (std::size_t i = first; i < kOffsets.size() && !at; ++i)
        at = camera_point(*c.locators, std::uint16_t(number + kOffsets[i]));
    if (at) {
        out.cuts.push_back(play_camera::StartCut{*at, kHoldingCut, 0.0f, 0.0f, std::nullopt});
    } else {
        engine::log::warn("tower_scenes", "no camera point for the lookout {}", number);
    }
    engine::log::info("tower_scenes", "the wizard appears at lookout {} {}", number, vec_text(lookout->position));
}

// Takes the wizard, his caption and his camera cut away and ends the announcement. Each pointer
// may be null, and calling it with no wizard present is harmless. A pending rank and the placement
// step are left alone.
void leave(Scene& scene, play_camera::PlayCamera* camera, message_box::Captions* captions, engine::Commands* commands) {
    // The exchange empties the slot first, so the same entity isn't despawned twice.
    if (const auto wizard = std::exchange(scene.wizard, std::nullopt); wizard && commands) commands->despawn(*wizard);
    if (captions) captions->clear();
    if (camera && camera->cut) {
        camera->cut->node.reset();
        camera->cut->fields_left = 0.0f;
        camera->cut->extra = 0.0f;
    }
    scene.announce.reset();
}

void place(Scene& scene, const Announce& announce, std::uint32_t marks, std::uint32_t runes, const Context& c,
           Out& out) {
    // Comes before the new cut is asked for: this zeroes the running cut, and cuts put in out are
    // sent after the whole tick.
    leave(scene, c.camera, c.captions, c.commands);
    auto show_piece = [&](std::string_view node) {
        // The piece is taken even if it can't be shown, so a later placement won't find it again.
        auto piece = std::exchange(scene.piece, std::nullopt);
        const auto at = c.nodes ? node_at(*c.nodes, node) : std::nullopt;
        if (!at || !piece || !piece->model || !c.commands) return;
        engine::Transform t;
        t.translation = *at;
        const engine::Entity root = character::CharacterModel::spawn(piece->model, t, *c.commands);
        c.commands->insert(root, world::LevelEntity{});
        auto* meshes = c.world ? c.world->get_resource_mut<engine::Assets<engine::Mesh>>() : nullptr;
        if (piece->systems && meshes) {
            std::uint32_t seed = 0;
            effects::spray(*c.commands, *piece->systems, *at, 1.0f, seed, *meshes, piece->life);
        }
    };
    // Picks the step for the gate that needs marks 1 to 9 and runes 0 to 11. With marks 0x3fe and
    // runes 0xfff, a rune just placed gives 20 and otherwise 21, which skips the sound, or 0 once
    // mark 10 is there. Missing marks give 24 with twelve runes. Fewer than twelve runes give 22,
    // whatever the marks.
    auto gate_rule = [&](bool placed) {
        const bool twelve = (runes & kTwelveRunes) == kTwelveRunes;
        std::uint8_t step = 0;
        if ((marks & kGateMarks) != kGateMarks)
            step = twelve ? 24 : 22;
        else if (placed || !twelve)
            step = twelve ? 20 : 22;
        else if (!(marks & kMark10))
            step = 21;
        if (step != 0) scene.reveals.clear(kExitRealm6);
        scene.step = step;
    };
    using K = Announce::Kind;
    switch (announce.kind) {
        case K::Shard:
            show_piece(kWindowFrame);
            place_cut(*c.locators, kShardCut, out);
            if (auto* light = c.light()) light->on = false;
            // Bits 1 to 8 must all be set: marks 0x1fa lacks bit 2 and takes step 14, while 0x1fe
            // takes step 10. Other bits don't matter.
            if ((marks & kShardMarks) == kShardMarks) {
                sound(out, kAllShardsSound);
                scene.reveals.clear(kExitRealm5);
                scene.step = 10;
            } else {
                sound(out, kShard8);
                scene.step = 14;
            }
            break;
        case K::Rune:
            if (announce.value == kRune13) {
                show_piece(kRune13Place);
                place_cut(*c.locators, kRune13Cut, out);
                scene.reveals.clear(kExitRealm8);
                // The last rune opens the gate by step 30 if the twelve others are there too;
                // otherwise step 32 plays the sound and ends.
                scene.step = (runes & kAllRunes) == kAllRunes ? 30 : 32;
            } else if (announce.value < kRune13) {
                show_piece(kRunePlace);
                place_cut(*c.locators, kRuneCut, out);
                sound(out, kRuneFall);
                gate_rule(true);
            } else {
                gate_rule(false);
            }
            break;
        case K::Rune13No:
        case K::Underworld: gate_rule(false); break;
        case K::MoreShards:
        case K::AllShards:
        case K::Twelve:
        // These are the closing words of a chain, so no placement step follows them.
        case K::Rune13Yes: scene.step = 0; break;
    }
    engine::log::info("tower_scenes", "the wizard's scene placed {}: step {:#x}", announce.debug(), scene.step);
}

// One evaluation of the placement step.
void placement_step(Scene& scene, const Context& c, Out& out) {
    const play_camera::PlayCamera* camera = c.camera;
    // The paths are 10, 11, 116, 16 to AllShards; 14, 15 to MoreShards; 20, 21, 126, 26 and 24, 25
    // to Twelve; 30, 31, 136, 36 to Rune13Yes; 22, 23 and 32, 33 to the end. Even steps below 100
    // that play a sound wait on the cut's extra time, and the rest of the waiting steps on
    // cut_done.
    switch (scene.step) {
        case 10:
        case 14:
            if (extra_time(camera) < 250.0f) {
                sound(out, kStainedGlass);
                ++scene.step;
            }
            break;
        case 11:
            if (!cut_done(camera)) break;
            // The second cut starts when the first is done. The light that place() put out comes
            // back on here, together with the ray, which then fades with the exit.
            place_cut(*c.locators, kLightCut, out);
            if (auto* light = c.light()) light->on = true;
            scene.ray = 1.0f;
            scene.reveals.clear(kExitRealm5);
            scene.revealing = kExitRealm5;
            scene.fade = kFadeFields;
            scene.step = 116;
            break;
        case 15:
            if (cut_done(camera)) chain(scene, Announce::of(Announce::Kind::MoreShards));
            break;
        case 16:
            if (cut_done(camera)) chain(scene, Announce::of(Announce::Kind::AllShards));
            break;
        case 20:
        case 22:
        case 24:
            if (extra_time(camera) < 250.0f) {
                sound(out, kRuneHit);
                ++scene.step;
            }
            break;
        case 21:
            scene.reveals.clear(kExitRealm6);
            if (!cut_done(camera)) break;
            place_cut(*c.locators, kRuneCut, out);
            scene.revealing = kExitRealm6;
            scene.fade = kFadeFields;
            scene.step = 126;
            break;
        case 23:
        case 33: scene.step = 0; break;
        case 25:
            if (cut_done(camera)) chain(scene, Announce::twelve(false));
            break;
        case 26:
            if (cut_done(camera)) chain(scene, Announce::twelve(true));
            break;
        case 30:
        case 32:
            if (extra_time(camera) < 220.0f) {
                sound(out, kRuneHit);
                ++scene.step;
            }
            break;
        case 31:
            if (!cut_done(camera)) break;
            place_cut(*c.locators, kLastGateCut, out);
            // Fires once, since the step moves to 136 in the same call.
            if (auto* m = c.world ? c.world->get_resource_mut<mechanics::Mechanics>() : nullptr)
                m->fire(kLastGate, false);
            scene.reveals.clear(kExitRealm8);
            scene.revealing = kExitRealm8;
            scene.fade = kFadeFields;
            scene.step = 136;
            break;
        case 36:
            if (cut_done(camera)) chain(scene, Announce::of(Announce::Kind::Rune13Yes));
            break;
        // The shard path alone fades the ray as well.
        case 116: fade_in(scene, true); break;
        case 126:
        case 136: fade_in(scene, false); break;
        default: break;
    }
}

// Records each hero's level and keeps the first new rank for the scene. Recording it at once stops
// the same change from being found again on the next tick.
void pick_rank(Scene& scene, party::Party& party) {
    for (auto& slot : party.slots) {
        if (!slot) continue;
        auto [level, rank] = check_rank(slot->record, *slot);
        if (level) slot->record.quest.rank_level = *level;
        if (rank && !scene.rank) {
            engine::log::info("tower_scenes", "the wizard will announce {}", rank->debug());
            scene.rank = rank;
            scene.hold = kRankHold;
        }
    }
}

// The rank's caption, voice and effects; it ends once it has been read and heard.
void rank_steps(Scene& scene, const Context& c, Out& out) {
    // A copy, because scene.rank is reset further down.
    const Rank rank = *scene.rank;
    // Fields since the speech began; step_scene calls this from clock 120 on, so it starts at 0.
    const float g = scene.clock - kSpeechAfter;
    if (!scene.shown) {
        scene.shown = true;
        if (c.captions) c.captions->clear();
        const auto words = c.captions && c.captions->english ? rank.words(*c.captions->english) : std::nullopt;
        message_box::ShowCaption caption;
        caption.text = words.value_or(std::string());
        caption.y = kCaptionY;
        caption.hold = true;
        out.captions.push_back(std::move(caption));
        out.voices.push_back(rank.sentence());
        // The level line is the second of the two voices, so its end is the end of the sentence.
        scene.voice = Rank::voice(rank.class_index, rank.level);
        scene.caption_unshowable = !words || words->empty();
        return;
    }
    const std::size_t colour = colour_slot(rank.colour);
    auto play = [&](std::string_view name, std::optional<std::string_view> folder) {
        if (c.hero_entity)
            out.effects_on.push_back(effects::EffectOn{name, *c.hero_entity, folder, 1.0f});
        else
            out.effects_at.push_back(
                effects::EffectAt{name, folder, {c.hero_point.x, c.hero_point.y, c.hero_point.z}, 0.0f, 1.0f});
    };
    // The clock moves by two, so this is first true at 240 fields, about four seconds into the
    // speech; the gem follows at 270. The flags keep each effect from repeating on every later
    // tick.
    if (g > kLitAfter && !scene.lit) {
        scene.lit = true;
        play(kLevelUp[colour], std::nullopt);
    }
    if (g > kGemAfter && !scene.gem) {
        scene.gem = true;
        play(kGem[colour], kGemFolder);
    }
    // A voice that hasn't started yet isn't in the list either, so this alone is no proof of an
    // end. The floor of kRankFor, 360 fields or about six seconds, is asked for as well.
    const bool voice_done = !scene.voice || std::none_of(c.playing.begin(), c.playing.end(),
                                                         [&](const std::string& n) { return n == *scene.voice; });
    const bool read = c.captions ? caption_read(*c.captions, scene.caption_unshowable) : true;
    if (read && g >= kRankFor && voice_done) {
        scene.rank.reset();
        scene.shown = false;
        // The wizard is still standing there, so a waiting announcement speaks on the next tick
        // without another 120 fields.
        scene.clock = kSpeechAfter;
        if (c.captions) c.captions->clear();
    }
}

// One tick of the scene. Placement steps run while nothing is being announced; then a new rank is
// looked for, the wizard appears, and after 120 fields the rank is spoken before any announcement.
// Once read, an announcement goes to place(), whose step brings control back to the top.
void step_scene(Scene& scene, Context& c, Out& out) {
    if (!scene.apparition || !c.camera || !c.locators || !c.nodes || c.camera->opening) return;
    if (!scene.announce && !scene.rank) {
        // A running placement blocks the search for ranks until its step is back at 0.
        if (scene.step != 0) {
            placement_step(scene, c, out);
            return;
        }
        if (c.party && c.world) pick_rank(scene, c.world->resource_mut<party::Party>());
        // A wizard left over from a rank passes this check, so that his hold can run out below.
        if (!scene.announce && !scene.rank && !scene.wizard) return;
    }
    if (scene.delay > 0.0f) {
        scene.delay -= kFieldsPerTick;
        return;
    }
    if (scene.announce && scene.announce->kind == Announce::Kind::Underworld && !scene.rank) {
        place(scene, *scene.announce, c.marks, c.runes, c, out);
        return;
    }
    if (!scene.wizard) {
        using K = Announce::Kind;
        const bool shards =
            scene.announce && (scene.announce->kind == K::Shard || scene.announce->kind == K::MoreShards ||
                               scene.announce->kind == K::AllShards);
        appear(scene, scene.rank ? 0 : shards ? 1 : 2, c, out);
    }
    scene.clock += kFieldsPerTick;
    // A clock at 0 gets past this on the 60th tick.
    if (scene.clock < kSpeechAfter) return;
    if (scene.rank) {
        rank_steps(scene, c, out);
        return;
    }
    if (!scene.announce) {
        // After a rank the hold is kRankHold, so he stays about 15 ticks more before he leaves.
        scene.hold -= kTickSeconds;
        if (scene.hold <= 0.0f) leave(scene, c.camera, c.captions, c.commands);
        return;
    }
    if (!scene.shown) {
        scene.shown = true;
        const auto words = scene.announce->words();
        if (!words) return;
        if (c.captions) c.captions->clear();
        message_box::ShowCaption caption;
        caption.name = std::string(words->key);
        caption.line = words->line;
        caption.y = kCaptionY;
        caption.english = false;
        caption.hold = true;
        scene.caption_unshowable = c.captions ? unshowable(*c.captions, caption) : true;
        out.captions.push_back(std::move(caption));
        out.voices.push_back(audio::QueueVoice::announcer(std::string(words->voice), kAnnouncerWait));
        return;
    }
    // Without a Captions resource the text counts as read, and just the hold delays the placement.
    if (c.captions && !caption_read(*c.captions, scene.caption_unshowable)) return;
    scene.hold -= kTickSeconds;
    if (scene.hold > 0.0f) return;
    // A copy, because place() calls leave(), which resets scene.announce before the kind is looked
    // at.
    const Announce announce = *scene.announce;
    place(scene, announce, c.marks, c.runes, c, out);
}

// Gathers what one tick needs into a Context, runs step_scene and sends what it put in Out. It
// returns early without the wizard's model, the camera, the population or the nodes, or while the
// camera is opening, so the scene's clocks stand still meanwhile.
void run_scene(engine::World& world) {
    const Scene* idle = world.get_resource<Scene>();
    if (!idle || !idle->apparition) return;
    auto* camera = world.get_resource_mut<play_camera::PlayCamera>();
    const auto* population = world.get_resource<population::LevelPopulation>();
    const auto* nodes = world.get_resource<mechanics::LevelNodes>();
    if (!camera || !population || !nodes || camera->opening) return;
    Scene& scene = world.resource_mut<Scene>();

    Context c;
    c.camera = camera;
    c.locators = &population->population.locators;
    c.nodes = nodes;
    c.world = &world;
    c.captions = world.get_resource_mut<message_box::Captions>();
    c.party = world.get_resource<party::Party>();
    c.commands = &world.commands();
    world.query<const player::Player>().each([&](engine::Entity e, const player::Player& p) {
        const Vec3 at(p.mover.position[0], p.mover.position[1], p.mover.position[2]);
        // The first player found carries the rank effects; all of them count towards the centre
        // that appear() uses.
        if (!c.hero_entity) {
            c.hero_entity = e;
            c.hero_point = at;
        }
        c.heroes.push_back(at);
    });
    world.query<const audio::EffectName>().each(
        [&](engine::Entity, const audio::EffectName& n) { c.playing.push_back(n.name); });
    if (c.party) {
        for (const auto& slot : c.party->slots) {
            if (!slot) continue;
            // Marks and runes are pooled over the party, so heroes can complete a set between
            // them.
            c.marks |= slot->record.realms_beaten;
            // The range check keeps the shift defined for a 32-bit mask. Runestones 0 and 12 give
            // 0x1001.
            for (const std::int32_t r : slot->record.runestones)
                if (r >= 0 && r < 32) c.runes |= 1u << r;
        }
        // The beaten realms are turned into boss marks here, after the pooling; the k...Marks
        // masks apply to the result.
        c.marks = quest::boss_marks(c.marks);
    }

    Out out;
    // Messages wait in out until the step has finished, so no reader sees half a tick.
    step_scene(scene, c, out);
    engine::write_all_if_registered(world, out.captions);
    engine::write_all_if_registered(world, out.cuts);
    engine::write_all_if_registered(world, out.sounds);
    engine::write_all_if_registered(world, out.effects_at);
    engine::write_all_if_registered(world, out.effects_on);
    engine::write_all_if_registered(world, out.voices);
}

}  // namespace wux::tower_scenes
