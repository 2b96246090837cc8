// The menu model: items, the static tables and the cursor rules.
#include "game/frontend/screens.hpp"

namespace wux::frontend {

namespace {

using K = ItemKind;
using namespace flag;
constexpr std::array<std::uint8_t, 3> BROWN{92, 26, 3}, PURPLE{130, 0, 234}, RUST{180, 50, 10}, kPale{236, 222, 196};
constexpr Panel SCROLL{8, 480, 360}, kQuestion{64, 320, 220};
constexpr float kSmall = 0.667f;

// The arguments come in the order the tables read best, while MenuDef is filled by position in the
// order of its own members, so a change to either order must be matched on line with the return
// below. PURPLE is the same for each menu built here and so is no argument.
MenuDef def(std::string_view name, std::optional<std::string_view> title, std::optional<Panel> panel, float x, float y,
            float ts, float ls, std::uint8_t flags, std::array<std::uint8_t, 3> text, std::vector<MenuLine> lines) {
    return MenuDef{name, panel, std::move(lines), title, x, y, ts, ls, flags, text, PURPLE};
}

// These sets are joined bit by bit into one byte, so a further flag has to fit into the eight bits
// of MenuDef's flags.
constexpr std::uint8_t kSettings = ARROW | kParchment | kBurnIn | kPrompts | kFadeIn;
constexpr std::uint8_t kSettingsLogo = kSettings | kLogo;
constexpr std::uint8_t kAsk = ARROW | kParchment | kFadeIn;
constexpr std::uint8_t kPage = ARROW | kFadeIn | kDarkBox;

}  // namespace

// Two items are equal when their kind and the fields that this kind uses agree. Volume 0 and
// Volume 1 differ, while two No items are equal whatever their other fields hold. Both disabling
// and selecting find lines this way, so a new kind that carries a value needs its own case; the
// default would make all items of that kind equal.
bool Item::operator==(const Item& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case K::SettingChoice: return a == o.a && b == o.b;
        case K::Page:
        case K::Toggle:
        case K::Bind:
        case K::Volume: return a == o.a;
        case K::Player:
        case K::LoadEntry: return value == o.value;
        default: return true;
    }
}

const MenuDef ABORT_LEVEL = def("ABORT_LEVEL", "Abort Level?", kQuestion, -256, -1, 1.2f, 1, kAsk, BROWN,
                                {{K::No, "No"}, {K::AbortYes, "Yes"}});
// The first braces hold the item, whose number tells the three volumes apart, and the 40 after the
// label is what Menu::extra returns for the line.
const MenuDef AUDIO_MENU = def(
    "AUDIO_MENU", "Audio", SCROLL, 128, 108, 1.2f, 0.8f, ARROW | kParchment | kPrompts | kFadeIn, BROWN,
    {{{K::Volume, 0}, "Master Volume", 40}, {{K::Volume, 1}, "Music Volume", 40}, {{K::Volume, 2}, "Sfx Volume", 40}});
// A definition with no lines gives only the frame and style. Unless the menu is made through
// with_lines, its len() is 0 and update answers nothing but back.
const MenuDef AUTO_AIM_MENU = def("AUTO_AIM_MENU", "Auto Aim", SCROLL, 128, -1, 1.2f, 1, kSettings, BROWN, {});
const MenuDef AUTO_ATTACK_MENU = def("AUTO_ATTACK_MENU", "Auto Attack", SCROLL, 128, -1, 1.2f, 1, kSettings, BROWN, {});
const MenuDef CHARACTER_MENU =
    def("CHARACTER_MENU", std::nullopt, std::nullopt, -64, -128, 1, kSmall, 0, RUST,
        {{K::Save, "Save"}, {K::Change, "Change"}, {K::Load, "Load"}, {K::Quit, "Quit"}, {K::Done, "Done"}});
const MenuDef COMPASS_MENU = def("COMPASS_MENU", "Compass", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN, {});
const MenuDef CONTROLS_MENU = def("CONTROLS_MENU", "Controls", SCROLL, 128, -1, 1.2f, 1, kSettings, BROWN,
                                  {{K::Style, "Style "},
                                   {K::Rumble, "Rumble Feature "},
                                   {K::AutoAim, "Auto Aim "},
                                   {K::AutoAttack, "Auto Attack "},
                                   {K::FirstPerson, "First Person View"}});
const MenuDef DEBUG_PAGE = def("DEBUG_PAGE", "Debug", SCROLL, 96, -1, 0.9f, 0.8f, kPage, kPale, {});
const MenuDef FIRST_PERSON_MENU =
    def("FIRST_PERSON_MENU", "First Person View", SCROLL, 128, -1, 1.2f, 1, kSettings, BROWN, {});
const MenuDef GAME_MENU = def("GAME_MENU", "Game Menu", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN,
                              {{K::Settings, "Settings"}, {K::QuitLevel, "Quit Level"}});
// Both lines carry the same item, so they count as equal: disabling Unavailable disables both, and
// selecting it puts the cursor on the first.
const MenuDef GAME_OPTIONS = def("GAME_OPTIONS", "Game Options", SCROLL, 128, -1, 1.2f, 1, kSettings, BROWN,
                                 {{K::Unavailable, "Difficulty"}, {K::Unavailable, "Multiplayer Mode"}});
const MenuDef KEYS_PAGE = def("KEYS_PAGE", "Keyboard & Mouse", SCROLL, 48, 96, 0.9f, 0.5f, kPage, kPale, {});
const MenuDef LEAVE_GAME =
    def("LEAVE_GAME", "Leave Game?", kQuestion, -256, -1, 1.2f, 1, kAsk, BROWN, {{K::No, "No"}, {K::LeaveYes, "Yes"}});
const MenuDef LEAVE_LEVEL = def("LEAVE_LEVEL", "Leave Game?", Panel{40, 400, 300}, -256, -262, 1.2f, 1, kAsk, BROWN,
                                {{K::No, "No"}, {K::LeaveYes, "Yes"}});
const MenuDef LEVEL_SETTINGS = def("LEVEL_SETTINGS", "Settings", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN,
                                   {{K::Audio, "Audio"}, {K::Controls, "Controls"}, {K::PcSettings, "PC Settings"}});
const MenuDef LOAD_LIST = def("LOAD_LIST", std::nullopt, std::nullopt, -64, -128, 1, 0.5f, 0, RUST, {});
const MenuDef NEW_LOAD =
    def("NEW_LOAD", std::nullopt, std::nullopt, -64, -128, 1, kSmall, 0, RUST, {{K::New, "New"}, {K::Load, "Load"}});
const MenuDef ONLINE_CAMERA_MENU =
    def("ONLINE_CAMERA_MENU", "Online Camera", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN, {});
const MenuDef ONLINE_GAME_MENU = def("ONLINE_GAME_MENU", "Online Game", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN,
                                     {{K::Settings, "Settings"},
                                      {K::Camera, "Camera"},
                                      {K::Invite, "Invite"},
                                      {K::QuitLevel, "Quit Level"},
                                      {K::LeaveGame, "Leave Game"}});
const MenuDef ONLINE_MENU = def("ONLINE_MENU", std::nullopt, std::nullopt, -256, 304, 1.2f, 1, ARROW, RUST,
                                {{K::HostGame, "Host Game"}, {K::JoinGame, "Join Game"}});
const MenuDef ONLINE_TOWER_MENU =
    def("ONLINE_TOWER_MENU", "Online Game", SCROLL, 128, -1, 1.2f, 0.8f, kSettingsLogo, BROWN,
        {{K::Settings, "Settings"},
         {K::Shop, "Shop"},
         {K::Inventory, "Inventory"},
         {K::ManageCharacter, "Manage Character"},
         {K::Camera, "Camera"},
         {K::Invite, "Invite"},
         {K::LeaveGame, "Leave Game"}});
const MenuDef OPTIONS_MENU = def("OPTIONS_MENU", "Options", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN,
                                 {{K::Audio, "Audio"},
                                  {K::GameOptions, "Game Options"},
                                  {K::Compass, "Compass"},
                                  {K::Controls, "Controls"},
                                  {K::PcSettings, "PC Settings"}});
const MenuDef PAD_PAGE = def("PAD_PAGE", "Controller", SCROLL, 48, 96, 0.9f, 0.5f, kPage, kPale, {});
// The four Page items share one kind and are told apart by their number alone, 0 to 3.
const MenuDef PC_MENU = def("PC_MENU", "PC Settings", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN,
                            {{K::Players, "Players"},
                             {{K::Page, 0}, "Keyboard & Mouse"},
                             {{K::Page, 1}, "Controller"},
                             {{K::Page, 2}, "Video"},
                             {{K::Page, 3}, "Debug"}});
const MenuDef PLAYERS_PAGE = def("PLAYERS_PAGE", "Players", SCROLL, 64, -1, 0.9f, 0.6f, kPage, kPale, {});
const MenuDef PLAY_MENU = def("PLAY_MENU", std::nullopt, std::nullopt, -256, 304, 1.2f, 1, ARROW, RUST,
                              {{K::LocalGame, "Local Game"}, {K::OnlineGame, "Online Game"}});
const MenuDef QUIT_GAME =
    def("QUIT_GAME", "Quit Game?", kQuestion, -256, -1, 1.2f, 1, kAsk, BROWN, {{K::No, "No"}, {K::QuitYes, "Yes"}});
const MenuDef RUMBLE_MENU = def("RUMBLE_MENU", "Rumble Feature", SCROLL, 128, -1, 1.2f, 1, kSettings, BROWN, {});
const MenuDef STYLE_MENU = def("STYLE_MENU", "Control Style", SCROLL, -256, 265, 1.2f, 1, kSettings, BROWN, {});
const MenuDef TITLE_MENU = def("TITLE_MENU", std::nullopt, std::nullopt, -256, 304, 1.2f, 1, ARROW, RUST,
                               {{K::Start, "Start"}, {K::Options, "Options"}});
const MenuDef TOWER_MENU = def("TOWER_MENU", "Tower Menu", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN,
                               {{K::Settings, "Settings"},
                                {K::ManageCharacter, "Manage Character"},
                                {K::Shop, "Shop"},
                                {K::Inventory, "Inventory"},
                                {K::QuitGame, "Quit Game"}});
const MenuDef TOWER_SETTINGS =
    def("TOWER_SETTINGS", "Settings", SCROLL, 128, -1, 1.2f, 1, kSettingsLogo, BROWN,
        {{K::Audio, "Audio"}, {K::Compass, "Compass"}, {K::Controls, "Controls"}, {K::PcSettings, "PC Settings"}});
const MenuDef VIDEO_PAGE = def("VIDEO_PAGE", "Video", SCROLL, 128, -1, 0.9f, 1, kPage, kPale, {});
const MenuDef YES_NO =
    def("YES_NO", std::nullopt, std::nullopt, -64, 164, 1, kSmall, 0, RUST, {{K::Yes, "Yes"}, {K::No, "No"}});

// The array has a fixed size. A new menu needs an entry here and a larger count: an entry too many
// does not compile, but a count too large fills the rest with null pointers.
const std::array<const MenuDef*, 34> ALL_MENUS = {
    &ABORT_LEVEL,      &AUDIO_MENU,     &AUTO_AIM_MENU,     &AUTO_ATTACK_MENU, &CHARACTER_MENU, &COMPASS_MENU,
    &CONTROLS_MENU,    &DEBUG_PAGE,     &FIRST_PERSON_MENU, &GAME_MENU,        &GAME_OPTIONS,   &KEYS_PAGE,
    &LEAVE_GAME,       &LEAVE_LEVEL,    &LEVEL_SETTINGS,    &LOAD_LIST,        &NEW_LOAD,       &ONLINE_CAMERA_MENU,
    &ONLINE_GAME_MENU, &ONLINE_MENU,    &ONLINE_TOWER_MENU, &OPTIONS_MENU,     &PAD_PAGE,       &PC_MENU,
    &PLAYERS_PAGE,     &PLAY_MENU,      &QUIT_GAME,         &RUMBLE_MENU,      &STYLE_MENU,     &TITLE_MENU,
    &TOWER_MENU,       &TOWER_SETTINGS, &VIDEO_PAGE,        &YES_NO,
};

// The menu keeps a pointer to the definition, not a copy, so the definition must outlive it. The
// tables above last for the whole program; a temporary would not.
Menu Menu::make(const MenuDef& d) {
    Menu m;
    m.def = &d;
    return m;
}

// The given lines replace those of the definition completely. An empty list still counts as given,
// so the menu is then empty and does not fall back to the table.
Menu Menu::with_lines(const MenuDef& d, std::vector<std::pair<std::string, Item>> lines) {
    Menu m = make(d);
    m.lines = std::move(lines);
    return m;
}

Menu Menu::with_note(const MenuDef& d, std::string_view note) {
    Menu m = make(d);
    m.note = note;
    return m;
}

// Works on a temporary, chained after make or with_lines. The new list replaces the old one and
// the cursor goes to the first line still enabled: CHARACTER_MENU without Save and Change starts
// at index 2. When every line is disabled the cursor stays at 0.
Menu Menu::disabling(std::vector<Item> items) && {
    disabled = std::move(items);
    cursor = 0;
    for (std::size_t i = 0; i < len(); ++i)
        if (enabled(i)) {
            cursor = i;
            break;
        }
    return std::move(*this);
}

// Puts the cursor on the first equal item and leaves it alone when there is none. It does not look
// at the disabled list, and it has to come after disabling in a chain, because disabling sets the
// cursor anew.
Menu Menu::selecting(Item it) && {
    for (std::size_t i = 0; i < len(); ++i)
        if (item(i) == it) {
            cursor = i;
            break;
        }
    return std::move(*this);
}

std::size_t Menu::len() const { return lines ? lines->size() : def->lines.size(); }

// An index past the end reads as No, so a stray cursor acts as a refusal and never reads outside
// the list.
Item Menu::item(std::size_t i) const {
    if (i >= len()) return Item{K::No};
    return lines ? (*lines)[i].second : def->lines[i].item;
}

// For run-time lines the view points into this menu's own strings, so it must not be kept once the
// lines change or the menu goes away.
std::string_view Menu::label(std::size_t i) const {
    if (i >= len()) return {};
    return lines ? std::string_view((*lines)[i].first) : def->lines[i].text;
}

// The condition is the whole "lines or out of range" part: run-time lines carry no extra value and
// always give 0.
float Menu::extra(std::size_t i) const { return lines || i >= def->lines.size() ? 0.0f : def->lines[i].extra; }

// Lines are disabled by item and not by index, so the state stays right when the lines are put in
// another order.
bool Menu::enabled(std::size_t i) const {
    const Item it = item(i);
    for (const Item& d : disabled)
        if (d == it) return false;
    return true;
}

// Movement is handled before the choice, so down and accept in one frame choose the line just
// reached. Back outranks accept and gives No, the same answer as choosing a No line.
std::optional<Item> Menu::update(const Pressed& p) {
    const std::size_t n = len();
    // An empty menu can only be backed out of. Returning here also keeps the remainders below from
    // dividing by zero.
    if (n == 0) return p.back ? std::optional<Item>(Item{K::No}) : std::nullopt;
    auto step = [&](std::size_t by) {
        if (disabled.empty()) {
            cursor = (cursor + by) % n;
            return;
        }
        // Disabled lines are passed over in the direction of travel. The walk ends at the latest
        // when it is back at the cursor, so it also ends when no other line is enabled; the cursor
        // then stays where it was.
        std::size_t c = (cursor + by) % n;
        while (c != cursor && !enabled(c)) c = (c + by) % n;
        cursor = c;
    };
    if (p.down) step(1);
    // Going up is n - 1 steps down, which avoids an unsigned value below zero: with 5 lines, up
    // from 0 gives (0 + 4) % 5 = 4.
    if (p.up) step(n - 1);
    if (p.back) return Item{K::No};
    if (p.accept) {
        const Item it = item(cursor);
        // The cursor can rest on a disabled line when all are disabled or when selecting put it
        // there; accept then does nothing.
        if (!enabled(cursor)) return std::nullopt;
        return it;
    }
    return std::nullopt;
}

// The drawn position, shown, trails the cursor. A move sets the time to 1, it grows by 60 a second
// up to 15, and the next call brings shown to the cursor, roughly a quarter of a second in all.
// Moves made meanwhile do not restart the time; shown jumps straight to wherever the cursor is at
// the end.
void Menu::step_arrow(float dt) {
    // Zero means at rest. The exact comparison works because the time is set to a plain 0 when a
    // move ends.
    if (arrow_time == 0.0f) {
        if (shown != cursor) arrow_time = 1.0f;
    } else if (arrow_time < 15.0f) {
        arrow_time += dt * 60.0f;
    } else {
        shown = cursor;
        arrow_time = 0.0f;
    }
}

// Any other kind leaves the stack as it was, so the caller has to handle it. The push can move the
// whole vector, so a reference to a menu in it must not be used afterwards.
void open_submenu(std::vector<Menu>& menus, Item item) {
    const MenuDef* d = nullptr;
    switch (item.kind) {
        case K::Audio: d = &AUDIO_MENU; break;
        case K::GameOptions: d = &GAME_OPTIONS; break;
        case K::Controls: d = &CONTROLS_MENU; break;
        case K::PcSettings: d = &PC_MENU; break;
        default: return;
    }
    menus.push_back(Menu::make(*d));
}

// The result is filled by position, so the order here must be that of Pressed's members, and a new
// button has to be added here too or it gets lost when two devices are joined.
Pressed Pressed::operator|(const Pressed& o) const {
    return {up || o.up,
            down || o.down,
            left || o.left,
            right || o.right,
            accept || o.accept,
            back || o.back,
            start || o.start,
            l || o.l,
            r || o.r,
            x || o.x,
            held_left || o.held_left,
            held_right || o.held_right,
            erase || o.erase,
            minus || o.minus,
            plus || o.plus};
}

}  // namespace wux::frontend
