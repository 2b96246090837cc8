// The screen machine: the per-frame work of frontend::run, the title and
// in-play menus, the select screen's step, the loading, between-levels and
// game-over screens' steps, and the plug-in.
#include <cstdlib>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/messages.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "game/exits/exits.hpp"
#include "game/frontend/screens.hpp"
#include "game/frontend/online_start.hpp"
#include "game/level/level.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/online.hpp"
#include "game/online/session.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/saves/saves.hpp"
#include "game/shop/shop.hpp"
#include "game/world/world.hpp"

namespace wux::frontend {

namespace {

using K = ItemKind;

// run() recognises this level by comparing the lower-cased current name with "levell1", so the two
// spellings must change together.
constexpr std::string_view kSelectLevel = "levelL1";
// Compared with screen_time, which go() sets to 0 and run() raises by the frame's real time. The
// test is strictly greater, so a frame of 50 ms adds 3 and passes at once, while frames of one
// sixtieth need two or three.
constexpr float kLoadingWait = 2.0f;     // sixtieths drawn before a loading screen acts
constexpr float kGameOverTime = 240.0f;  // four seconds
// Counted down by run() in sixtieths of a second, so 400 is about 6.7 seconds.
constexpr float kNoticeTime = 400.0f;

// Gathered afresh by run() once per frame, before any step. A step that requests another level or
// ends the session still sees the old answers until the next frame.
struct Facts {
    bool at_select_level = false;
    bool in_tower_realm = false;
    // True while the lockstep runs. This is not the same question as whether the online::Online
    // resource exists, which the lobby and several menu lines ask instead.
    bool online = false;
};

// Only writes the message: the loaded level is still the old one when this returns.
void request_level(engine::World& world, std::string_view name) {
    engine::MessageWriter<exits::ChangeLevelTo>(world).write(exits::ChangeLevelTo::to(std::string(name)));
}

// Exactly one kind of control is filled in: a keyboard leaves the pad at its default, and a pad
// leaves the keyboard flag false.
party::Controls controls_of(const Device& d) {
    party::Controls c;
    if (d.kind == Device::Kind::Pad) c.pad = d.pad;
    c.keyboard = d.kind == Device::Kind::Keyboard;
    return c;
}

bool drives(const PlayerDevices& in, const Device& d) {
    return d.kind == Device::Kind::Keyboard ? in.keyboard : in.pad == d.pad;
}

// The saved heroes; a world without them gets an empty list.
saves::Saves& saves_of(engine::World& world) {
    if (!world.has_resource<saves::Saves>()) world.insert_resource(saves::Saves{});
    return world.resource_mut<saves::Saves>();
}

// Sends the changes in the order they were gathered and empties the list, so calling it again with
// the same list sends nothing twice.
void write_changes(engine::World& world, std::vector<player_state::PartyChange>& changes) {
    engine::MessageWriter<player_state::PartyChange> out(world);
    for (auto& c : changes) out.write(std::move(c));
    changes.clear();
}

// A world without a MessageBox counts as having none open.
bool box_open(const engine::World& world) {
    const auto* box = world.get_resource<message_box::MessageBox>();
    return box && box->is_open();
}

// The party slot whose member plays on that device.
std::optional<std::size_t> member_of(const party::Party& party, const Device& d) {
    for (const auto& [slot, m] : party.members()) {
        // Such a member is passed over even when its controls name this device. In a local game
        // its start press therefore goes to join() and does not open the game menu.
        if (m->controls.skip_input) continue;
        if (d.kind == Device::Kind::Keyboard ? m->controls.keyboard : m->controls.pad == d.pad) return slot;
    }
    return std::nullopt;
}

// The setting a two-way choice line opens.
std::optional<Setting> choice_of(ItemKind k) {
    // An empty answer tells settings_step that the line is not one of its own, and the accept is
    // then left for the screen's step. OnlineCamera has no entry because playing_step opens that
    // choice itself.
    switch (k) {
        case K::Rumble: return Setting::Rumble;
        case K::AutoAim: return Setting::AutoAim;
        case K::AutoAttack: return Setting::AutoAttack;
        case K::FirstPerson: return Setting::FirstPerson;
        case K::Compass: return Setting::Compass;
        default: return std::nullopt;
    }
}

// Compass is reached through the default, so a setting added without its own case here would open
// the compass menu.
const MenuDef& choice_menu(Setting s) {
    switch (s) {
        case Setting::Rumble: return RUMBLE_MENU;
        case Setting::AutoAim: return AUTO_AIM_MENU;
        case Setting::AutoAttack: return AUTO_ATTACK_MENU;
        case Setting::FirstPerson: return FIRST_PERSON_MENU;
        case Setting::OnlineCamera: return ONLINE_CAMERA_MENU;
        default: return COMPASS_MENU;
    }
}

// A byte past the last setting becomes the last one, so the cast stays within the enum.
Setting setting_of(std::uint8_t byte) { return Setting(std::min<std::size_t>(byte, kSettingCount - 1)); }

// A page number without a case of its own shows the debug page.
const MenuDef& pc_page(std::uint8_t n) {
    switch (n) {
        case kKeysPage: return KEYS_PAGE;
        case kPadPage: return PAD_PAGE;
        case kVideoPage: return VIDEO_PAGE;
        default: return DEBUG_PAGE;
    }
}

// Every open generated page shows the options as they are now.
void refresh_pages(Frontend& fe, const options::GameOptions& o) {
    // Kind 255 means that no capture is running. Otherwise the line of the action being captured
    // is drawn as a prompt.
    const std::uint8_t capturing = fe.capture.kind != 255 ? std::uint8_t(fe.capture.action) : kNoAction;
    for (Menu& m : fe.menus)
        if (m.page_kind != kNoPage)
            m.lines = dynamic_lines(m.page_kind, m.page_arg, o, fe.edited_player, fe.style_choice, capturing);
}

std::vector<engine::Entity> connected_pads(engine::World& world) {
    std::vector<engine::Entity> pads;
    world.query<const engine::Gamepad>().each([&](engine::Entity e, const engine::Gamepad&) { pads.push_back(e); });
    return pads;
}

// The settings lines' own step on the top menu: switches flip with left,
// right or accept, the style choice turns with left and right, and accept
// opens, sets or captures. An accept acted on here is used up.
void settings_step(engine::World& world, Frontend& fe) {
    const auto* current = world.get_resource<options::GameOptions>();
    if (fe.menus.empty() || !current) return;
    const std::size_t p = fe.edited_player;
    const std::size_t last_slot = party::kSlots - 1;
    // This refers into fe.menus, which the cases below change by opening and popping menus. The
    // item, page kind and argument are copied for that reason, and top itself must not be used
    // after such a change.
    const Menu& top = fe.menus.back();
    const Item it = top.item(top.cursor);
    const std::uint8_t kind = top.page_kind, arg = top.page_arg;
    // Mutable access is taken only at the moment of an edit, so that merely looking at a page does
    // not count as changing the options.
    auto edit = [&]() -> options::GameOptions& { return world.resource_mut<options::GameOptions>(); };
    bool changed = false, acted = false;

    // Left and right do the same thing to a switch, and both pressed in one frame flip it once.
    if (kind == kPcPage && it.kind == K::Toggle && (fe.pressed.left || fe.pressed.right)) {
        const Setting s = setting_of(it.a);
        setting_set(s, edit(), p, !setting_get(s, *current, p));
        changed = true;
    }
    if (kind == kStylePage && (fe.pressed.left || fe.pressed.right)) {
        if (fe.pressed.right) fe.style_choice = (fe.style_choice + 1) % kStyles;
        // Adding kStyles - 1 before the remainder steps back by one without passing below zero:
        // from style 0 it gives kStyles - 1, the last one.
        if (fe.pressed.left) fe.style_choice = (fe.style_choice + kStyles - 1) % kStyles;
        changed = true;
    }
    if (fe.pressed.accept && top.enabled(top.cursor)) {
        acted = true;
        switch (it.kind) {
            case K::Style:
                // The choice starts from the edited player's stored scheme. A player number past
                // the last slot starts from 0, and a scheme too large is cut to the last style.
                fe.style_choice = std::min<std::uint32_t>(p <= last_slot ? current->players[p].scheme : 0, kStyles - 1);
                fe.open(Menu::dynamic(STYLE_MENU, kStylePage, 0, *current, p, fe.style_choice));
                break;
            // Turning through the styles only moves fe.style_choice; the player's scheme is
            // written here, on accept. Backing out of the page leaves the stored scheme as it was.
            case K::StyleChoice:
                edit().players[std::min(p, last_slot)].scheme = std::uint8_t(fe.style_choice);
                fe.menus.pop_back();
                changed = true;
                break;
            case K::SettingChoice:
                setting_set(setting_of(it.a), edit(), p, it.b != 0);
                // The host's camera choice is the session's own-camera switch.
                if (setting_of(it.a) == Setting::OnlineCamera)
                    if (auto* o = world.get_resource_mut<online::Online>(); o && o->host) o->own_cameras = it.b != 0;
                fe.menus.pop_back();
                changed = true;
                break;
            case K::Page: fe.open(Menu::dynamic(pc_page(it.a), kPcPage, it.a, *current, p, fe.style_choice)); break;
            case K::Players: {
                std::vector<std::pair<std::string, Item>> lines;
                std::vector<Item> off;
                const auto made = player_lines(world.resource<party::Party>(), connected_pads(world));
                // Each line carries its slot number in the item's value, which the Player case
                // below reads back. Slots that player_lines marks as not usable are still listed,
                // but disabled.
                for (std::size_t s = 0; s < made.size(); ++s) {
                    const Item slot{K::Player, 0, 0, s};
                    lines.emplace_back(made[s].first, slot);
                    if (!made[s].second) off.push_back(slot);
                }
                fe.open(Menu::with_lines(PLAYERS_PAGE, std::move(lines)).disabling(std::move(off)));
                break;
            }
            case K::Player:
                // Online the settings edited are those of player 0, whichever line was picked,
                // matching what playing_step sets when it opens the online menu.
                fe.edited_player = world.has_resource<online::Online>() ? 0 : std::size_t(it.value);
                fe.open(Menu::make(CONTROLS_MENU));
                break;
            case K::Toggle: {
                const Setting s = setting_of(it.a);
                setting_set(s, edit(), p, !setting_get(s, *current, p));
                changed = true;
                break;
            }
            case K::Bind:
                // Starting from a fresh Capture drops a result left from before, which run() would
                // otherwise apply to the new action.
                fe.capture = Capture{};
                // Kind 1 is set on the pad page and 0 everywhere else, and run() treats both as a
                // capture in progress until a result arrives.
                fe.capture.kind = kind == kPcPage && arg == kPadPage ? 1 : 0;
                fe.capture.action = controls::Action(std::min<std::size_t>(it.a, controls::kActions - 1));
                changed = true;  // the line under capture says so
                break;
            case K::ResetBindings:
                // Only the page being shown is reset: the pad page drops the stored bindings of
                // the pads, the keys page puts the default keys back, and neither touches the
                // other's.
                if (kind == kPcPage && arg == kPadPage)
                    edit().bindings.pads.clear();
                else if (kind == kPcPage && arg == kKeysPage)
                    edit().bindings.keys = controls::Bindings::defaults().keys;
                changed = true;
                break;
            default:
                if (auto s = choice_of(it.kind)) {
                    const bool now = setting_get(*s, *current, p);
                    const auto choices = setting_choices(*s);
                    Menu m =
                        Menu::dynamic(choice_menu(*s), kChoicePage, std::uint8_t(*s), *current, p, fe.style_choice);
                    m.cursor = choices[0].second == now ? 0 : 1;
                    fe.open(std::move(m));
                } else {
                    acted = false;  // the screen's own step opens its sub-menu, if any
                }
                break;
        }
    }
    // Done after the switch, when pages have been opened or popped and the edits made, so the
    // pages still open show the new values.
    if (changed) refresh_pages(fe, world.resource<options::GameOptions>());
    // The accept is cleared both in the merged presses and in each device's own. step_screen runs
    // later in the same frame and would otherwise use it on the menu that has just opened.
    if (acted) {
        fe.pressed.accept = false;
        for (auto& [device, pressed] : fe.presses) pressed.accept = false;
    }
}

void title_step(engine::World& world, Frontend& fe) {
    scripted_start(world, fe);
    // The scripted start can itself move to another screen, and the title's menus must then not
    // act on this frame's presses.
    if (fe.screen != Screen::Title) return;
    if (fe.menus.empty()) {
        if (fe.pressed.accept || fe.pressed.start) fe.open(Menu::make(TITLE_MENU));
        return;
    }
    const auto chosen = fe.menus.back().update(fe.pressed);
    if (!chosen) return;
    switch (chosen->kind) {
        case K::Start: fe.open(Menu::make(PLAY_MENU)); break;
        case K::Options: fe.open(Menu::make(OPTIONS_MENU)); break;
        case K::OnlineGame: fe.open(Menu::make(ONLINE_MENU)); break;
        case K::LocalGame:
            // Menus outlive a change of screen unless they are closed, so they are emptied before
            // going on.
            fe.close_menus();
            fe.go(Screen::LoadingSelect);
            break;
        case K::HostGame:
        case K::JoinGame: title_online(world, fe, chosen->kind); break;
        case K::No: fe.menus.pop_back(); break;
        // Lines without a case here are left to open_submenu, as in play.
        default: open_submenu(fe.menus, *chosen); break;
    }
}

// With no menu open, a start press opens the pause menu or lets a new player join. With one open,
// the top menu takes the merged presses and its chosen line is carried out. Lines that
// settings_step has already handled do not arrive here, because their accept was cleared.
void playing_step(engine::World& world, Frontend& fe, const Facts& facts) {
    // A message box takes the presses while it shows.
    if (box_open(world)) return;
    if (fe.menus.empty()) {
        for (const auto& [device, p] : fe.presses) {
            if (!p.start) continue;
            // Online, start on whichever device opens the menu, since this machine plays a single
            // slot. In a local game the device decides whose settings the menu edits.
            if (facts.online) {
                fe.edited_player = 0;
                fe.open(Menu::make(facts.at_select_level ? ONLINE_TOWER_MENU : ONLINE_GAME_MENU));
            } else if (auto slot = member_of(world.resource<party::Party>(), device)) {
                fe.edited_player = *slot;
                fe.open(Menu::make(facts.at_select_level ? TOWER_MENU : GAME_MENU));
            } else {
                // The device belongs to no member, so its start is a request to join. Outside the
                // tower join() only reserves a slot and leaves the screen as it is.
                std::vector<player_state::PartyChange> changes;
                join(fe, device, facts.at_select_level, !saves_of(world).file.characters.empty(),
                     world.resource<party::Party>(), changes);
                write_changes(world, changes);
            }
            // One start press is acted on per frame. The first may have opened a menu or left the
            // screen, so a second device's press must not be handled on top of it.
            break;
        }
        return;
    }
    const auto chosen = fe.menus.back().update(fe.pressed);
    if (!chosen) return;
    switch (chosen->kind) {
        case K::Camera:
            // The pointer stays in scope in the else branch, which tests it again: without an
            // Online resource neither branch runs and the line does nothing.
            if (auto* o = world.get_resource_mut<online::Online>(); o && !o->host) {
                o->notice("Only the host can change the camera");
            } else if (const auto* opts = world.get_resource<options::GameOptions>(); o && opts) {
                const Setting s = Setting::OnlineCamera;
                Menu m = Menu::dynamic(ONLINE_CAMERA_MENU, kChoicePage, std::uint8_t(s), *opts, fe.edited_player,
                                       fe.style_choice);
                m.cursor = setting_choices(s)[0].second == setting_get(s, *opts, fe.edited_player) ? 0 : 1;
                fe.open(std::move(m));
            }
            break;
        case K::Invite:
            if (auto* o = world.get_resource_mut<online::Online>()) {
                // The code may not have arrived yet and the copy may fail. Each case gives its own
                // notice, and the menus close after all three.
                if (!o->invite)
                    o->notice("No invite code yet");
                else if (online::copy_invite(*o->invite))
                    o->notice("Invite code copied, friends join with it at the tower");
                else
                    o->notice("Couldn't reach the clipboard");
            }
            fe.close_menus();
            break;
        case K::LeaveGame:
            // In a level the question carries an extra note; at the select level it is asked
            // plainly.
            fe.open(facts.at_select_level ? Menu::make(LEAVE_GAME) : Menu::with_note(LEAVE_LEVEL, kLeaveLevelNote));
            break;
        case K::LeaveYes:
            fe.close_menus();
            // The resource is looked up again because the session may have ended while the
            // question was open. The answer then only closes the menus.
            if (world.has_resource<online::Online>()) leave_online(world, fe, facts.in_tower_realm);
            break;
        case K::Settings: fe.open(Menu::make(facts.at_select_level ? TOWER_SETTINGS : LEVEL_SETTINGS)); break;
        case K::ManageCharacter:
            fe.close_menus();
            if (facts.online) {
                const auto* o = world.get_resource<online::Online>();
                const party::Member* m = o && o->my_slot && *o->my_slot < party::kSlots
                                             ? world.resource<party::Party>().get(*o->my_slot)
                                             : nullptr;
                // Without a valid slot or a member in it there is nothing to manage. This leaves
                // the switch before the columns are touched, so the game simply goes on with its
                // menus closed.
                if (!m) break;
                const std::size_t slot = *o->my_slot;
                // Only this machine's own column may be shown, so columns left from an earlier
                // select screen are removed first.
                for (auto& c : fe.columns) c.reset();
                fe.columns[slot] = Column::member(*m, !saves_of(world).file.characters.empty(), false);
                // Each slot's column lies 128 further along than the one before, so slot 2 is
                // shifted by 256.
                fe.columns[slot]->menu.shift = 128.0f * float(slot);
                // Tells select_step to run Manage Character and not the lobby, and keeps the
                // sounds of play going in screen_sounds().
                fe.select_over_game = true;
            } else {
                std::vector<player_state::PartyChange> changes;
                start_select(fe, SelectStart::FromParty, !saves_of(world).file.characters.empty(),
                             world.resource<party::Party>(), changes);
                write_changes(world, changes);
            }
            fe.go(Screen::Select);
            break;
        case K::Shop:
        case K::Inventory: {
            fe.close_menus();
            if (facts.online) {
                // Every machine opens the screen when the command comes round with the inputs.
                const std::uint32_t bit = chosen->kind == K::Shop ? online::kShopBit : online::kInventoryBit;
                // The bit is held for kHoldSamples samples, not sent as a single press. The screen
                // does not change here: run() moves to Shop once it finds the ShopScreen open.
                world.resource_mut<online::LocalControls>().hold = std::pair{bit, online::kHoldSamples};
                break;
            }
            shop::ShopOpen request;
            request.kind = chosen->kind == K::Shop ? shop::ShopKind::Shop : shop::ShopKind::Inventory;
            // With no level loaded the request keeps its default level.
            if (const auto* game = world.get_resource<level::LoadedGame>(); game && !game->levels.empty())
                request.level = std::string(game->current_name());
            const party::Party& party = world.resource<party::Party>();
            // Copies what each member has bought into the request. Slots without a member keep the
            // default.
            for (const auto& [slot, m] : party.members()) request.bought[slot] = m->record.bought;
            if (auto* screen = world.get_resource_mut<shop::ShopScreen>())
                open_shop(fe, *screen, world.get_resource<shop::ShopData>(), party, request);
            break;
        }
        case K::QuitGame: fe.open(Menu::make(QUIT_GAME)); break;
        case K::QuitLevel: fe.open(Menu::make(ABORT_LEVEL)); break;
        case K::No: fe.menus.pop_back(); break;
        case K::QuitYes:
            fe.close_menus();
            fe.go(Screen::GameOver);
            break;
        case K::AbortYes:
            fe.close_menus();
            // Locally the level change is requested at once. Online only the host may quit, and
            // the command travels as a held control bit so that it reaches every machine with the
            // inputs.
            if (!facts.online) {
                request_level(world, kSelectLevel);
            } else if (auto* o = world.get_resource_mut<online::Online>()) {
                if (!o->host) {
                    o->notice("Only the host can quit the level");
                } else {
                    auto& local = world.init_resource<online::LocalControls>();
                    // The quit bit is added to whatever is still held, so a shop command under way
                    // is not lost: kShopBit becomes kShopBit | kQuitBit. The count of samples
                    // starts again for both.
                    const std::uint32_t bits = local.hold ? local.hold->first | online::kQuitBit : online::kQuitBit;
                    local.hold = std::pair{bits, online::kHoldSamples};
                }
            }
            break;
        default: open_submenu(fe.menus, *chosen); break;
    }
}

// Each device's presses go to its column; a device without one joins with
// start (a pad also with accept) while a slot is free.
void select_step(engine::World& world, Frontend& fe) {
    // The Select screen serves the local select, the online lobby and the online Manage Character.
    // The Online resource and select_over_game together decide which of them runs.
    if (world.has_resource<online::Online>()) {
        if (fe.select_over_game) {
            manage_online_step(world, fe);
            // The game goes on behind Manage Character, so its online events are still handled.
            // Both tests are repeated because the step above may have left the screen or ended the
            // session.
            if (fe.screen == Screen::Select && world.has_resource<online::Online>()) online_in_play(world, fe);
        } else {
            lobby_step(world, fe);
        }
        return;
    }
    if (fe.select_over_game) {
        // Manage Character of an online game that has ended: back to play.
        fe.select_over_game = false;
        fe.go(Screen::Playing);
        return;
    }
    select_tick(fe.columns);
    saves::Saves& saves = saves_of(world);
    const party::Party& party = world.resource<party::Party>();
    // Changes to the party are gathered while the presses are handled and sent together
    // afterwards, so each column in this frame sees the same party.
    std::vector<player_state::PartyChange> changes;
    for (const auto& [device, p] : fe.presses) {
        // The name entry's + and - count here only; elsewhere they are the volume's.
        if (!p.any() && !p.minus && !p.plus) continue;
        std::optional<std::size_t> slot;
        // The search stops at the first column whose controls include this device.
        for (std::size_t k = 0; k < fe.columns.size() && !slot; ++k)
            if (fe.columns[k] && drives(fe.columns[k]->input, device)) slot = k;
        if (!slot) {
            const bool joins = p.start || (device.kind == Device::Kind::Pad && p.accept);
            if (!joins) continue;
            // The lowest free column is taken. When all are in use the press is ignored.
            for (std::size_t k = 0; k < fe.columns.size(); ++k) {
                if (fe.columns[k]) continue;
                engine::log::info("front end", "player {} joins on the select screen ({})", k + 1, device_name(device));
                fe.columns[k] = Column::make(controls_of(device), !saves.file.characters.empty());
                fe.columns[k]->menu.shift = 128.0f * float(k);
                break;
            }
            // The press that joins is used up here, so it does not also act on the new column's
            // first menu line.
            continue;
        }
        std::optional<std::string> notice;
        const ColumnResult result =
            select_column(*fe.columns[*slot], *slot, p, party, changes, saves, fe.frames, notice);
        if (notice) fe.show_notice(*notice, kNoticeTime);
        if (result == ColumnResult::Leave) {
            // The column goes at once, and the Leave message takes the hero out of the party. The
            // freed column can be taken by another device later in this same loop.
            fe.columns[*slot].reset();
            changes.push_back(player_state::PartyChange{player_state::PartyChange::Leave{*slot}});
        } else if (result == ColumnResult::ToTitle) {
            // One player going back to the title ends the select screen for everybody. Clear is
            // queued after the changes already gathered, and the list has to be sent before the
            // return because it is local to this call.
            for (auto& c : fe.columns) c.reset();
            changes.push_back(player_state::PartyChange{player_state::PartyChange::Clear{}});
            fe.close_menus();
            write_changes(world, changes);
            fe.go(Screen::Title);
            return;
        }
    }
    write_changes(world, changes);
    // all_ready starts out true, so any is needed to tell no players from all ready. With columns
    // 0 and 2 in use and only 0 ready the screen stays; once 2 is ready it goes on to loading;
    // with no column left it returns to the title.
    bool any = false, all_ready = true;
    for (std::size_t k = 0; k < fe.columns.size(); ++k) {
        if (!fe.columns[k]) continue;
        any = true;
        all_ready = all_ready && fe.columns[k]->ready;
        if (fe.columns[k]->ready && fe.columns[k]->step == Step::Class)
            engine::log::debug("front end", "player {} ready", k + 1);
    }
    if (!any)
        fe.go(Screen::Title);
    else if (all_ready)
        fe.go(Screen::LoadingGame);
}

void step_screen(engine::World& world, Frontend& fe, const Facts& facts) {
    switch (fe.screen) {
        case Screen::Title: title_step(world, fe); break;
        case Screen::Connecting: connecting_step(world, fe); break;
        case Screen::LoadingSelect:
            // The wait lets the loading screen be drawn before the work of the level change
            // begins.
            if (fe.screen_time > kLoadingWait) {
                // A new game: nothing of the last one's falls or level records is kept.
                reset_game_state(fe);
                request_level(world, kSelectLevel);
                if (world.has_resource<online::Online>()) {
                    start_lobby(world, fe);
                } else {
                    // Online the host's start says so to every machine; here the
                    // game starts afresh now (the tower's welcome, the loot and
                    // the generators' picks begin again).
                    engine::write_if_registered(world, online::NewGame{});
                    std::vector<player_state::PartyChange> changes;
                    start_select(fe, SelectStart::Fresh, !saves_of(world).file.characters.empty(),
                                 world.resource<party::Party>(), changes);
                    write_changes(world, changes);
                }
                fe.go(Screen::Select);
            }
            break;
        case Screen::Select: select_step(world, fe); break;
        case Screen::LoadingGame:
            if (fe.screen_time > kLoadingWait) {
                // A pending level comes first, then WUX_ONLINE_LEVEL while the lockstep runs, and
                // the select level if neither is given.
                std::string level(kSelectLevel);
                if (fe.pending_level)
                    level = *fe.pending_level;
                else if (const char* env = std::getenv("WUX_ONLINE_LEVEL"); env && *env && facts.online)
                    level = env;
                // The pending level counts for one load only; left set, it would also decide the
                // next one.
                fe.pending_level.reset();
                request_level(world, level);
                // Play begins in the same frame as the request and does not wait here for the
                // level to load.
                fe.go(Screen::Playing);
            }
            break;
        case Screen::Playing:
            playing_step(world, fe, facts);
            // Each of these steps may change the screen, so it is tested again before the next
            // one; otherwise a step meant for play would run on a screen already left.
            if (fe.screen == Screen::Playing) online_play_end(world, fe);
            if (fe.screen == Screen::Playing) online_in_play(world, fe);
            break;
        case Screen::Shop:
            shop_step(world, fe);
            // Lobby events and the host's restarts are followed in the shop as they are in play.
            if (fe.screen == Screen::Shop) online_in_play(world, fe);
            break;
        case Screen::GameOver:
            if (fe.screen_time >= kGameOverTime) {
                fe.close_menus();
                // The columns are emptied so that the next game does not begin with the heroes of
                // this one.
                for (auto& c : fe.columns) c.reset();
                fe.go(Screen::Title);
            }
            break;
        // Nothing ends the intro from here: end_intro() moves on to Playing.
        case Screen::Intro: break;
    }
}

}  // namespace

std::string device_name(const Device& d) {
    return d.kind == Device::Kind::Keyboard ? std::string("keyboard") : fmt::format("pad {}", d.pad.index);
}

// Gives the device a slot in fe.devices and, at the select level, opens the select screen with the
// party. Elsewhere the entry stays as a reservation until the tower is reached.
void join(Frontend& fe, const Device& device, bool at_select_level, bool any_saved, const party::Party& party,
          std::vector<player_state::PartyChange>& changes) {
    // A device that already holds a slot is ignored, so pressing start repeatedly while waiting
    // does not take a second one.
    for (const auto& d : fe.devices)
        if (d && drives(*d, device)) return;
    std::optional<std::size_t> slot;
    // A slot must be free both in the reservations and in the party: one without a reservation may
    // still hold a member, and the reverse.
    for (std::size_t k = 0; k < fe.devices.size() && !slot; ++k)
        if (!fe.devices[k] && !party.get(k)) slot = k;
    if (!slot) return;
    engine::log::info("front end", "player {} joins ({}){}", *slot + 1, device_name(device),
                      at_select_level ? "" : ": waiting for the tower");
    fe.devices[*slot] = controls_of(device);
    if (!at_select_level) return;
    start_select(fe, SelectStart::FromParty, any_saved, party, changes);
    fe.go(Screen::Select);
}

std::string_view screen_name(Screen s) {
    // Indexed by the enum's value, so the names must stand in the order of Screen, and a new
    // screen needs its name here or the index runs past the end.
    static constexpr std::array<std::string_view, 9> names = {
        "Title", "Connecting", "LoadingSelect", "Select", "LoadingGame", "Playing", "Shop", "GameOver", "Intro"};
    return names[std::size_t(s)];
}

// The time restarts even when the screen stays the same, while the log line is written only for a
// real change.
void Frontend::go(Screen s) {
    if (s != screen) engine::log::info("front end", "{} (frame {})", screen_name(s), frames);
    screen = s;
    screen_time = 0.0f;
}

// Returns false when the intro is already showing, so a caller can tell whether its call started
// it.
bool Frontend::show_intro() {
    if (screen == Screen::Intro) return false;
    close_menus();
    go(Screen::Intro);
    return true;
}

// Goes to Playing whatever screen the intro was opened from, and does nothing if the intro is not
// showing.
void Frontend::end_intro() {
    if (screen == Screen::Intro) go(Screen::Playing);
}

// Playing, Select and GameOver answer false, and so would a new screen until it is listed here.
bool Frontend::full_screen() const {
    switch (screen) {
        case Screen::Title:
        case Screen::Connecting:
        case Screen::LoadingSelect:
        case Screen::LoadingGame:
        case Screen::Shop:
        case Screen::Intro: return true;
        default: return false;
    }
}

ScreenSounds Frontend::screen_sounds() const {
    using Kind = ScreenSounds::Kind;
    switch (screen) {
        case Screen::Select: return {select_over_game ? Kind::Play : Kind::Menus};
        case Screen::Playing:
        case Screen::Intro: return {Kind::Play};
        case Screen::GameOver: return {Kind::Over};
        case Screen::Shop: {
            char letter = 'A';
            // The letter comes from the sixth character of the level's name, and the size test
            // makes sure there is one. "levelb2" gives B, T is turned into G, and L lies outside A
            // to K and falls back to A. A shop_kind other than 0 keeps A.
            if (shop_kind == 0 && after_level && after_level->size() >= 6 && after_level->starts_with("level")) {
                char c = (*after_level)[5];
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
                if (c == 'T') c = 'G';
                letter = c >= 'A' && c <= 'K' ? c : 'A';
            }
            return {Kind::Shop, letter};
        }
        default: return {Kind::Menus};
    }
}

Screen screen_of(const Frontend& fe) { return fe.screen; }

std::optional<Screen> screen(const engine::World& world) {
    const auto* fe = world.get_resource<Frontend>();
    return fe ? std::optional(fe->screen) : std::nullopt;
}

bool menu_open(const engine::World& world) {
    const auto* fe = world.get_resource<Frontend>();
    return fe && fe->menu_open();
}

// A world without a Frontend counts as showing play, unlike the queries around it, which answer
// false or nothing in that case.
bool play_showing(const engine::World& world) {
    const auto* fe = world.get_resource<Frontend>();
    return !fe || (fe->playing() && !fe->menu_open());
}

bool select_over_game(const engine::World& world) {
    const auto* fe = world.get_resource<Frontend>();
    return fe && fe->in_online_manage();
}

bool any_pressed(const engine::World& world) {
    const auto* fe = world.get_resource<Frontend>();
    return fe && fe->any_pressed();
}

bool back_pressed(const engine::World& world) {
    const auto* fe = world.get_resource<Frontend>();
    return fe && fe->back_pressed();
}

bool hero_out(const engine::World& world, std::size_t slot) {
    const auto* fe = world.get_resource<Frontend>();
    return fe && fe->hero_out(slot);
}

bool waiting(const engine::World& world, std::size_t slot) {
    const auto* fe = world.get_resource<Frontend>();
    return fe && fe->waiting(slot);
}

// Empty both for a world without a Frontend and for a slot out of range.
std::optional<Death> hero_death(const engine::World& world, std::size_t slot) {
    const auto* fe = world.get_resource<Frontend>();
    if (!fe || slot >= fe->deaths.size()) return std::nullopt;
    return fe->deaths[slot];
}

void set_hero_death(engine::World& world, std::size_t slot, Death d) {
    auto* fe = world.get_resource_mut<Frontend>();
    if (fe && slot < fe->deaths.size()) fe->deaths[slot] = d;
}

bool show_intro(engine::World& world) {
    auto* fe = world.get_resource_mut<Frontend>();
    return fe && fe->show_intro();
}

void end_intro(engine::World& world) {
    if (auto* fe = world.get_resource_mut<Frontend>()) fe->end_intro();
}

// Handed to online::add_fresh in build() as the Snapshot part, and puts the resource back to its
// default values where it exists.
void reset_snapshot(engine::World& world) {
    if (auto* snapshot = world.get_resource_mut<Snapshot>()) *snapshot = Snapshot{};
}

// The functions capture nothing and look the Frontend up at each call, so they follow its present
// state and cope with a world that has none.
audio::ScreenFeed audio_feed() {
    return {
        [](const engine::World& world) -> std::optional<ScreenSounds> {
            const auto* fe = world.get_resource<Frontend>();
            return fe ? std::optional(fe->screen_sounds()) : std::nullopt;
        },
        [](const engine::World& world, std::size_t slot) {
            const auto* fe = world.get_resource<Frontend>();
            return fe && fe->hero_out(slot);
        },
    };
}

// Runs after read_input in the same chain, so it works on this frame's presses. Times are advanced
// first, then a finished key capture is applied, then settings and the screen step, and only after
// these are the covered state and the pause worked out from the result.
void run(engine::World& world) {
    Frontend& fe = world.resource_mut<Frontend>();
    // Real time in sixtieths of a second: a frame of 1/30 s gives 2. Virtual time would not do,
    // because this function stops it under menus.
    const float e = world.resource<engine::RealTime>().delta_secs() * 60.0f;
    if (fe.notice) {
        fe.notice->second -= e;
        // Written as a negated test so that zero, and a value that is not a number, end the notice
        // too.
        if (!(fe.notice->second > 0.0f)) fe.notice.reset();
    }
    fe.screen_time += e;
    for (Menu& m : fe.menus) m.age += e;
    for (auto& c : fe.columns)
        if (c) {
            c->wait += e;
            c->menu.age += e;
        }

    Facts facts;
    // With no level loaded both answers stay false. The name is lower-cased first, so "levelL1"
    // sets both, "levelL2" only the realm, and "levelA1" neither.
    if (const auto* game = world.get_resource<level::LoadedGame>(); game && !game->levels.empty()) {
        const std::string name = ascii_lower(game->current_name());
        facts.at_select_level = name == "levell1";
        facts.in_tower_realm = name.starts_with("levell");
    }
    facts.online = online::lockstep_running(world);

    // A volume slider under the cursor follows left or right while held.
    bool sliding = false;
    if (!fe.menus.empty()) {
        const Menu& top = fe.menus.back();
        const Item it = top.item(top.cursor);
        // Left and right held together cancel out and do not count as sliding.
        if (it.kind == K::Volume && fe.pressed.held_left != fe.pressed.held_right) {
            if (const auto* o = world.get_resource<options::GameOptions>()) {
                // At 60 frames a second this is 1/255 a frame, about 4.25 seconds from end to end,
                // and at 30 frames it is 2/255 for the same speed. Faster frames still move a full
                // 1/255 each.
                const float step = std::max(e, 1.0f) / 255.0f * (fe.pressed.held_left ? -1.0f : 1.0f);
                const float v = std::min(1.0f, std::max(0.0f, volume_get(it.a, *o) + step));
                // Held against an end the options stay as they are (and options.txt unwritten).
                if (v != volume_get(it.a, *o)) volume_set(it.a, world.resource_mut<options::GameOptions>(), v);
                // Also set when the slider is held against an end, where the volume itself no
                // longer changes.
                sliding = true;
            }
        }
    }
    if (auto* held = world.get_resource_mut<options::HeldSlider>(); held && held->held != sliding) held->held = sliding;

    if (fe.capture.kind != 255 && fe.capture.captured) {
        const Captured& c = *fe.capture.captured;
        // A cancelled capture leaves the bindings alone, but it still ends below and the page
        // loses its prompt.
        if (c.kind != Captured::Kind::Cancel && world.has_resource<options::GameOptions>()) {
            auto& o = world.resource_mut<options::GameOptions>();
            if (c.kind == Captured::Kind::Key) o.bindings.bind_key(fe.capture.action, c.key);
            if (c.kind == Captured::Kind::Pad) o.bindings.bind_pad(fe.capture.action, c.pad);
        }
        // c refers into fe.capture, so it must not be used after this line.
        fe.capture = Capture{};
        // The page shows the new binding in place of the prompt.
        if (const auto* o = world.get_resource<options::GameOptions>()) refresh_pages(fe, *o);
    }

    // Must come before the screen's step, because it clears an accept that it has used.
    settings_step(world, fe);
    step_screen(world, fe, facts);
    // Placed after the screen's step, so the camera is set by the state that step left behind.
    follow_camera(world, fe);
    if (auto* taken = world.get_resource_mut<options::VolumeKeysTaken>(); taken && taken->taken != fe.naming())
        taken->taken = fe.naming();

    const bool was_covered = fe.covered;
    // Asked after the steps, since one of them may have changed the box, and used again for the
    // pause below.
    const bool boxed = box_open(world);
    fe.covered = !(fe.screen == Screen::Playing && fe.menus.empty()) || boxed;
    // Only the frame on which play comes back into view arms the gate, not every frame of play.
    if (was_covered && !fe.covered)
        if (auto* gate = world.get_resource_mut<party::InputGate>()) gate->armed = true;

    if (facts.online) {
        // The shared between-levels screen, opened by the online module on every machine.
        if (fe.screen == Screen::Playing)
            if (const auto* screen = world.get_resource<shop::ShopScreen>(); screen && screen->is_open()) {
                fe.close_menus();
                // The kind is copied from the open screen, so screen_sounds() picks its letter for
                // the right sort of shop.
                fe.shop_kind = std::uint8_t(*screen->kind);
                fe.go(Screen::Shop);
            }
    } else {
        // Virtual time stands while its frames may take no time at all.
        const bool pause = fe.screen != Screen::Playing || !fe.menus.empty() || boxed;
        // paused_max is both the saved limit and the sign that time is paused, so this acts only
        // on a change. Saving again on a second paused frame would store the 0 set here, and the
        // game would never run again after the menu closed.
        if (pause != fe.paused_max.has_value()) {
            auto& time = world.resource_mut<engine::VirtualTime>();
            if (pause) {
                fe.paused_max = time.max_delta();
                time.set_max_delta(engine::Duration{0});
            } else {
                time.set_max_delta(*fe.paused_max);
                fe.paused_max.reset();
            }
        }
    }
}

// Uses real time, so the top menu's arrow keeps moving while virtual time stands still.
void step_arrows(engine::World& world) {
    Frontend& fe = world.resource_mut<Frontend>();
    if (!fe.menus.empty()) fe.menus.back().step_arrow(world.resource<engine::RealTime>().delta_secs());
}

void FrontendPlugin::build(engine::App& app) {
    online::add_fresh(app, online::FreshPart::Snapshot, &reset_snapshot);
    Frontend fe;
    fe.screen = play_at_once ? Screen::Playing : Screen::Title;
    if (const char* script = std::getenv("WUX_MENU")) fe.script = parse_script(script);
    // Starting in play begins uncovered, so the first frame is not taken for a return from a menu
    // and does not arm the input gate.
    fe.covered = !play_at_once;
    app.insert_resource(std::move(fe));
    // A Snapshot already in the world is kept.
    if (!app.world().has_resource<Snapshot>()) app.insert_resource(Snapshot{});
    app.insert_resource(audio_feed());
    add_online_start(app, play_at_once);
    app.add_systems(engine::Startup, engine::chain(engine::system<&load_text>(), engine::system<&spawn_backdrop>()));
    // The chain fixes the order within a frame: presses are read, the screens act on them, and
    // draw then shows the result in that same frame. The death step here runs only with the
    // lockstep off; the fixed-tick one below takes over when it is on, so a fall is not handled
    // twice.
    app.add_systems(
        engine::Update,
        engine::chain(engine::system("frontend::read_input", ReadInput{}),
                      engine::system<&run>().writes<online::NewGame, exits::ChangeLevelTo, player_state::PartyChange>(),
                      engine::system<&step_arrows>(), engine::system<&draw>(),
                      engine::system<&level_started>().writes<player_state::PartyChange>().run_if(
                          engine::resource_changed<population::LevelPopulation>()),
                      engine::system<&death>().writes<exits::ChangeLevelTo>().run_if(online::lockstep_off()),
                      engine::system<&show_backdrop>(),
                      engine::system<&window_title>().after(engine::label_of<world::ChangeLevelSystem>())));
    // Online every machine decides the same falls on the same tick.
    app.add_systems(engine::FixedUpdate, engine::system("frontend::death_tick", [](engine::World& w) { death(w); })
                                             .writes<exits::ChangeLevelTo>()
                                             .after(player::PlayerTick)
                                             .run_if(online::lockstep_on()));
}

}  // namespace wux::frontend
