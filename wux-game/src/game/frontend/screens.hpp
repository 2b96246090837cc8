#pragma once
// The front end inside: the program's top-level state, from the title screen
// to play. Other modules see only its face (frontend.hpp).
//
// One resource, Frontend, holds the current screen, the stack of open menus,
// this frame's presses per device and the screen timers; every other module
// asks it what to do, through the face. The screen changes only through Frontend::go. Offline,
// play pauses (the engine's virtual time stands) while the screen is not
// Playing or a menu is open. The online screens (the lobby, joining, the
// online menus) are in online_start.cpp.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "formats/tables/text.hpp"
#include "game/audio/audio.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/party/party.hpp"
#include "game/saves/saves.hpp"
#include "game/controls/controls.hpp"
#include "game/shop/shop.hpp"

namespace wux::options {
struct GameOptions;
}
namespace wux::install {
class GameInstall;
}
namespace wux::menu_arrow {
struct MenuArrow;
}
namespace wux::player_state {
struct PartyChange;
}
namespace wux::shop {
struct ShopOpen;
}

namespace wux::frontend {

using ScreenSounds = audio::ScreenSounds;

// ---- Menus ----

enum class ItemKind : std::uint8_t {
    Start,
    Options,
    LocalGame,
    OnlineGame,
    HostGame,
    JoinGame,
    Camera,
    Invite,
    LeaveGame,
    LeaveYes,
    Settings,
    ManageCharacter,
    Shop,
    Inventory,
    QuitGame,
    QuitLevel,
    No,
    QuitYes,
    AbortYes,
    Audio,
    GameOptions,
    Compass,
    Controls,
    Unavailable,
    Style,
    StyleChoice,
    Rumble,
    AutoAim,
    AutoAttack,
    FirstPerson,
    SettingChoice,
    PcSettings,
    Page,
    Players,
    Player,
    Toggle,
    Bind,
    ResetBindings,
    Volume,
    New,
    Load,
    LoadEntry,
    Save,
    Change,
    Quit,
    Done,
    Yes,
};

// What a line does: a kind and the arguments its kind compares.
struct Item {
    ItemKind kind = ItemKind::No;
    std::uint8_t a = 0, b = 0;
    std::uint64_t value = 0;

    constexpr Item() = default;
    constexpr Item(ItemKind k, std::uint8_t first = 0, std::uint8_t second = 0, std::uint64_t v = 0)
        : kind(k), a(first), b(second), value(v) {}
    bool operator==(const Item& o) const;
};

struct MenuLine {
    Item item;
    std::string_view text;
    float extra = 0.0f;  // extra height below the line (the volume sliders)
};

namespace flag {
inline constexpr std::uint8_t ARROW = 1u << 0;
inline constexpr std::uint8_t kParchment = 1u << 1;
inline constexpr std::uint8_t kBurnIn = 1u << 2;
inline constexpr std::uint8_t kPrompts = 1u << 3;
inline constexpr std::uint8_t kLogo = 1u << 4;
inline constexpr std::uint8_t kFadeIn = 1u << 5;
inline constexpr std::uint8_t kDarkBox = 1u << 6;
}  // namespace flag

struct Panel {
    float top = 0, width = 0, height = 0;
};

struct MenuDef {
    std::string_view name;
    std::optional<Panel> panel;
    std::vector<MenuLine> lines;  // empty: always generated
    std::optional<std::string_view> title;
    float x = 0, y = 0;
    float title_scale = 1, line_scale = 1;
    std::uint8_t flags = 0;
    std::array<std::uint8_t, 3> text_colour{};
    std::array<std::uint8_t, 3> cursor_colour{};
    bool has(std::uint8_t f) const { return (flags & f) != 0; }
};

// The static tables.
extern const MenuDef ABORT_LEVEL, AUDIO_MENU, AUTO_AIM_MENU, AUTO_ATTACK_MENU, CHARACTER_MENU, COMPASS_MENU,
    CONTROLS_MENU, DEBUG_PAGE, FIRST_PERSON_MENU, GAME_MENU, GAME_OPTIONS, KEYS_PAGE, LEAVE_GAME, LEAVE_LEVEL,
    LEVEL_SETTINGS, LOAD_LIST, NEW_LOAD, ONLINE_CAMERA_MENU, ONLINE_GAME_MENU, ONLINE_MENU, ONLINE_TOWER_MENU,
    OPTIONS_MENU, PAD_PAGE, PC_MENU, PLAYERS_PAGE, PLAY_MENU, QUIT_GAME, RUMBLE_MENU, STYLE_MENU, TITLE_MENU,
    TOWER_MENU, TOWER_SETTINGS, VIDEO_PAGE, YES_NO;
// All 34, for tests and tools.
extern const std::array<const MenuDef*, 34> ALL_MENUS;

inline constexpr std::string_view kLeaveLevelNote =
    "Leaving before reaching the tower will make you lose all progress in this level for this character.";

struct Pressed;

struct Menu {
    std::vector<Item> disabled;
    std::optional<std::vector<std::pair<std::string, Item>>> lines;
    const MenuDef* def = nullptr;
    std::size_t cursor = 0;
    std::optional<std::string_view> note;
    std::size_t shown = 0;
    float age = 0.0f;
    float shift = 0.0f;
    float arrow_time = 15.0f;
    std::uint8_t page_kind = 255;
    std::uint8_t page_arg = 0;

    static Menu make(const MenuDef& def);
    // A generated page: its kind and argument kept, its lines made from the options.
    static Menu dynamic(const MenuDef& def, std::uint8_t kind, std::uint8_t arg, const options::GameOptions& o,
                        std::size_t slot, std::uint32_t style);
    static Menu with_lines(const MenuDef& def, std::vector<std::pair<std::string, Item>> lines);
    static Menu with_note(const MenuDef& def, std::string_view note);
    Menu disabling(std::vector<Item> items) &&;
    Menu selecting(Item item) &&;

    std::size_t len() const;
    Item item(std::size_t i) const;
    std::string_view label(std::size_t i) const;
    float extra(std::size_t i) const;  // 0 for own lines
    bool enabled(std::size_t i) const;
    // Moves the cursor; returns the chosen item, No for back, or nothing.
    std::optional<Item> update(const Pressed& p);
    void step_arrow(float dt);
    // The pointer's tip and spin for lines starting at `top`, `row` high,
    // their left edge at `left`: at the cursor line, or gliding there from
    // the line it left while turning half a turn.
    std::pair<glm::vec2, float> arrow_pose(float top, float row, float left) const;
};

// Pushes the sub-menu of Audio, GameOptions, Controls and PcSettings; nothing for other items.
void open_submenu(std::vector<Menu>& menus, Item item);

// ---- Settings ----

// The two-way switches of the settings menus: 0..3 per player, the rest shared.
enum class Setting : std::uint8_t {
    Rumble,
    AutoAim,
    AutoAttack,
    FirstPerson,
    Compass,
    FullScreen,
    VSync,
    DevKeys,
    DebugOverlay,
    FrameRate,
    Collision,
    OnlineCamera,
};
inline constexpr std::size_t kSettingCount = 12;
inline constexpr std::size_t kPlayerSettings = 4;  // the first four are per player
// The page kinds of generated menus.
inline constexpr std::uint8_t kStylePage = 0;
inline constexpr std::uint8_t kChoicePage = 1;
inline constexpr std::uint8_t kPcPage = 2;
inline constexpr std::uint8_t kNoPage = 255;
// The pages of PC Settings, and the action under no capture.
inline constexpr std::uint8_t kKeysPage = 0, kPadPage = 1, kVideoPage = 2, kDebugPage = 3;
inline constexpr std::uint8_t kNoAction = 255;
// The control styles the style choice cycles through.
inline constexpr std::uint32_t kStyles = 3;

// A slot above 3 reads a per-player setting as the table's fixed value and
// writes slot 3's; a shared setting ignores the slot.
bool setting_get(Setting s, const options::GameOptions& o, std::size_t slot);
void setting_set(Setting s, options::GameOptions& o, std::size_t slot, bool value);
std::string_view setting_label(Setting s);
// The two choices of the setting's two-way menu, in order, with the value each sets.
std::array<std::pair<std::string_view, bool>, 2> setting_choices(Setting s);
// A volume channel: 0 master, 1 music, anything else sound effects.
float volume_get(std::uint8_t channel, const options::GameOptions& o);
void volume_set(std::uint8_t channel, options::GameOptions& o, float v);
// The lines of a generated menu (the action under capture, or kNoAction).
std::vector<std::pair<std::string, Item>> dynamic_lines(std::uint8_t kind, std::uint8_t arg,
                                                        const options::GameOptions& o, std::size_t slot,
                                                        std::uint32_t style, std::uint8_t capturing);
// The Players page: per party slot a text and whether it can be chosen.
std::vector<std::pair<std::string, bool>> player_lines(const party::Party& party, std::span<const engine::Entity> pads);

// ---- Input ----

struct Pressed {
    bool up = false, down = false, left = false, right = false;
    bool accept = false, back = false, start = false;
    bool l = false, r = false, x = false;
    bool held_left = false, held_right = false;
    // Keyboard only, for the name entry: Backspace (also a back press), and
    // the minus and equals keys its "+ -" prompt offers.
    bool erase = false, minus = false, plus = false;

    bool any() const { return up || down || left || right || accept || back || start || l || r || x; }
    Pressed operator|(const Pressed& o) const;
    bool operator==(const Pressed&) const = default;
};

struct Device {
    enum class Kind : std::uint8_t { Keyboard, Pad };
    Kind kind = Kind::Keyboard;
    engine::Entity pad;
    static Device keyboard() { return {}; }
    static Device gamepad(engine::Entity e) { return {Kind::Pad, e}; }
    bool operator==(const Device&) const = default;
};

struct Captured {
    enum class Kind : std::uint8_t { Key, Pad, Cancel };
    Kind kind = Kind::Cancel;
    controls::Input key{};
    controls::PadButton pad{};
};

// The WUX_MENU entries that parse, in order (button name, front-end frame).
std::optional<std::pair<std::string, std::uint64_t>> menu_script(std::string_view entry);
std::vector<std::pair<std::string, std::uint64_t>> parse_script(std::string_view value);

// The front end's text table (TEXT/ENGLISH.ROM); none when it didn't load.
struct Strings {
    std::optional<formats::TextRom> table;
    std::optional<std::string> get(std::string_view group, std::size_t index) const;
};

// ---- The select screen ----

struct Frontend;

// The devices that drive a column or a party slot.
using PlayerDevices = party::Controls;

// A select column's step, in its order.
enum class Step : std::uint8_t { NewLoad, HeroMenu, QuitAsk, LoadList, Name, Named, Class };

inline constexpr std::size_t kClassCount = 17;
inline constexpr std::size_t kGuideClass = 16;  // the playable guide, "SUM"
inline constexpr std::size_t kNoClass = 6;      // a column's class before one is set
inline constexpr char kEndMark = '@';           // offered at name entry: ends the name
inline constexpr std::size_t kNameLength = 6;
inline constexpr float kNameWait = 60.0f;  // sixtieths from the finished name to the class choice
inline constexpr std::size_t kLoadListLength = 10;
// The bit of `unlocked` that opens the guide.
inline constexpr std::uint16_t kGuideBit = 1u << 8;

extern const std::array<std::string_view, 16> DEFAULT_NAMES;

// Whether a hero with these unlocked bits may take class c: the first eight
// always, 8..23 by bit ((c mod 16) XOR 8), any other never.
bool class_open(std::size_t c, std::uint16_t unlocked);

struct KeptClass {
    std::size_t class_ = 0;
    std::uint32_t experience = 0;
    player_state::StatBonus bonus;
    bool operator==(const KeptClass&) const = default;
};

struct Column {
    std::string name;
    Menu menu;
    std::vector<KeptClass> kept;
    std::optional<saves::SavedCharacter> loaded;
    std::optional<std::string> special_model;
    std::size_t class_ = kNoClass;
    std::uint32_t colour = 0;
    float wait = 0.0f;
    std::uint16_t unlocked = 0;
    bool changing = false;
    bool auto_accept = false;
    Step step = Step::NewLoad;
    char letter = kEndMark;
    PlayerDevices input;
    bool ready = false;

    static Column make(const PlayerDevices& input, bool any_saved);
    static Column member(const party::Member& m, bool any_saved, bool ready);
};

enum class SelectStart : std::uint8_t { Fresh, FromParty, Online, AfterShop };

Menu new_load_menu(bool any_saved);
Menu character_menu(bool any_saved);
Menu load_list(const saves::Saves& saves);
std::optional<std::string> special_model(std::string_view variant);
std::size_t next_class(std::size_t c, bool forwards, std::uint16_t unlocked);
std::vector<KeptClass> classes_kept(const player_state::PlayerState& record);
// The class code and variant text of a column; a class above 16 counts as 16.
std::pair<std::string, std::string> variant_of(const Column& c);
void olbrey_card(Column& c, std::string_view variant);
// What one column's presses ask of the select screen.
enum class ColumnResult : std::uint8_t {
    Stay,     // nothing more
    Leave,    // the column's player leaves
    ToTitle,  // the last hero quit: back to the title
};
// Leave when another slot holds a hero, ToTitle when this was the last.
ColumnResult quit_event(const party::Party& party, std::size_t slot);

// One column's answer to one device's presses.
ColumnResult select_column(Column& col, std::size_t slot, const Pressed& p, const party::Party& party,
                           std::vector<player_state::PartyChange>& changes, saves::Saves& saves, std::uint64_t frames,
                           std::optional<std::string>& notice);
// `save_only` (AfterShop): the columns offer Save and Done only.
void start_select(Frontend& fe, SelectStart mode, bool any_saved, const party::Party& party,
                  std::vector<player_state::PartyChange>& changes, bool save_only = false);
// A device that plays no hero pressed start during play: its player takes
// the first free slot, and gets the select screen at once at the tower or
// when the party is back there.
void join(Frontend& fe, const Device& device, bool at_select_level, bool any_saved, const party::Party& party,
          std::vector<player_state::PartyChange>& changes);
// A device's name in the log: "keyboard" or "pad N".
std::string device_name(const Device& d);
void select_tick(std::array<std::optional<Column>, 4>& columns);

// The classes' base statistics, Strength, Speed, Armor and Magic, from PDATA.
struct ClassStats {
    std::array<std::optional<std::array<float, 4>>, kClassCount> entries{};
    static ClassStats load(const install::GameInstall& install);
};
// The level a hero of that experience has reached (1..99).
std::uint32_t level_of(std::uint32_t experience);
// A card's four values, or none without statistics for the class.
std::optional<std::array<std::int32_t, 4>> card_values(const Column& col, const ClassStats& stats);

// ---- State ----

struct Capture {
    std::uint8_t kind = 255;  // 255 none pending, 0 a key or mouse button, 1 a pad button
    controls::Action action{};
    std::optional<Captured> captured;
};

// The party's hero records as the current level began, per party slot.
struct Snapshot {
    std::array<std::optional<player_state::PlayerState>, 4> records{};
};

struct Frontend {
    Screen screen = Screen::Title;
    bool select_over_game = false;  // the select screen was opened from inside a level
    std::array<Death, 4> deaths{};
    std::array<std::optional<Column>, 4> columns{};
    // Per party slot: the devices of a player who joined during play and
    // waits for the select screen at the tower.
    std::array<std::optional<PlayerDevices>, 4> devices{};
    std::vector<Menu> menus;
    std::vector<std::pair<Device, Pressed>> presses;
    Pressed pressed;
    Device lead_device;
    std::vector<std::pair<std::string, std::uint64_t>> script;
    std::optional<std::pair<std::string, float>> notice;
    std::optional<std::string> after_level;
    std::optional<std::string> pending_level;
    // Per slot: at the next level start the Snapshot record is taken anew.
    std::array<bool, 4> renew_snapshot{};
    // No hero was left standing and the party has been sent to the tower.
    bool tower_sent = false;
    bool after_h4 = false;  // the open between-levels screen follows levelH4
    std::size_t edited_player = 0;
    std::uint64_t frames = 0;
    std::uint32_t style_choice = 0;
    Capture capture;
    float screen_time = 0.0f;
    bool covered = false;
    std::optional<std::uint8_t> shop_kind;
    // While play is paused: the virtual clock's longest frame, given back on resuming.
    std::optional<engine::Duration> paused_max;
    bool paused() const { return paused_max.has_value(); }

    void go(Screen s);
    bool show_intro();
    void end_intro();
    ScreenSounds screen_sounds() const;
    bool playing() const { return screen == Screen::Playing; }
    bool menu_open() const { return !menus.empty(); }
    // The online Manage Character: the select screen over a running online game.
    bool in_online_manage() const { return screen == Screen::Select && select_over_game; }
    bool full_screen() const;
    bool covers_play() const { return full_screen() || screen == Screen::Select; }
    bool covers_sides() const { return screen != Screen::Playing || menu_open(); }
    // A column of the select screen enters a name.
    bool naming() const {
        return screen == Screen::Select &&
               std::any_of(columns.begin(), columns.end(), [](const auto& c) { return c && c->step == Step::Name; });
    }
    bool frozen() const { return screen != Screen::Playing; }
    bool selecting() const { return screen == Screen::Select || screen == Screen::LoadingGame; }
    bool any_pressed() const { return pressed.any(); }
    bool back_pressed() const { return pressed.back; }
    // The hero of that slot fell in this level and waits in the tower.
    bool hero_out(std::size_t slot) const { return slot < deaths.size() && deaths[slot].fallen; }
    // A player joined on that slot during play and waits for a hero.
    bool waiting(std::size_t slot) const { return slot < devices.size() && devices[slot].has_value(); }
    bool any_waiting() const {
        return std::any_of(devices.begin(), devices.end(), [](const auto& d) { return d.has_value(); });
    }
    void close_menus() { menus.clear(); }
    void open(Menu m) { menus.push_back(std::move(m)); }
    void show_notice(std::string text, float time) { notice = std::pair{std::move(text), time}; }
};

// ---- Between levels ----

// Opens a between-levels screen and goes to the Shop screen; without the
// shop's data the request is dropped with a warning.
void open_shop(Frontend& fe, shop::ShopScreen& screen, const shop::ShopData* data, const party::Party& party,
               const shop::ShopOpen& request);
// The after-level screen's request for the level the party just left: each
// hero's start record, kills in the level, bought stats and whole-game totals.
shop::ShopOpen after_level_request(const Frontend& fe, const party::Party& party, const Snapshot& snapshot,
                                   std::string level);
// Each device's press for the party slot that uses it (the only slot's when
// no slot does and just one is taken).
std::array<shop::Presses, 4> shop_presses(const Frontend& fe, const party::Party& party);
// The class code and variant the hero is played with (the guide's own variant as "SUM").
std::pair<std::string, std::string> hero_form(const party::Member& m);
// An online game left: this machine's hero alone, in slot 0 on the keyboard,
// in a fresh game from the tower. The party changes are appended; true when
// a new game begins (write NewGame).
bool play_on_alone(Frontend& fe, std::optional<std::size_t> local, const party::Party& party,
                   const std::array<std::optional<player_state::PlayerState>, 4>& snapshot, bool in_tower_realm,
                   std::vector<player_state::PartyChange>& changes);

// The Shop screen's frame offline: the screen stepped with the players' presses.
void shop_step(engine::World& world, Frontend& fe);

// ---- Systems ----

// Keyboard, pads and the script into this frame's presses.
struct ReadInput {
    std::vector<std::pair<engine::Entity, std::array<bool, 4>>> sticks;  // up, down, left, right last frame
    void operator()(engine::World& world);
};
// One pad's presses (y of the stick positive up); `last` is updated.
Pressed pad_pressed(const engine::Gamepad& pad, std::array<bool, 4>& last);

void step_arrows(engine::World& world);
// At every level start: the after-level screen at the tower, fallen heroes
// back with the record the level before began with, and the Snapshot.
void level_started(engine::World& world);
// The fall of heroes whose records say they are no longer alive: in the
// tower realm they stand up again, elsewhere they are out of the level; with
// nobody left standing the party goes back to the tower.
void death(engine::World& world);
// Whether a level of that name continues from the Snapshot of the level
// before it (the tower realm, the secret realm, levelE2, levelF2).
bool continues_snapshot(std::string_view level);
// A new game: no one has fallen, and every Snapshot record is taken anew.
void reset_game_state(Frontend& fe);
void show_backdrop(engine::World& world);
// The window names the level only while it is played: the title screen, the
// online lobby's wait and the select screen of a new game name the game alone.
bool names_level(const Frontend& fe);
void window_title(engine::World& world);
void load_text(engine::World& world);
void spawn_backdrop(engine::World& world);
// What the sounds follow of the front end: its screen's sounds and its fallen heroes.
audio::ScreenFeed audio_feed();

// ---- Drawing helpers ----

struct Painter {
    Painter(font::Draw2d& d, const font::GameFonts& f, font::UiTextures& u, engine::Assets<engine::Image>& i,
            menu_arrow::MenuArrow* a = nullptr)
        : draw(d), fonts(f), ui(u), images(i), arrow(a) {}

    font::Draw2d& draw;
    const font::GameFonts& fonts;
    font::UiTextures& ui;
    engine::Assets<engine::Image>& images;
    // The menus' 3D pointer; none: they draw the flat marker.
    menu_arrow::MenuArrow* arrow = nullptr;

    void image(std::string_view name, font::Colour colour, float x, float y);
    void image_sized(std::string_view name, std::uint16_t frame, font::Colour colour, float x, float y, float w,
                     float h);
};

std::string font32_text(std::string_view text);
std::vector<std::string> wrap(std::string_view text, std::size_t width);
void title(Painter& p, float t);
void centred_lines(Painter& p, std::string_view text, float y, font::Colour colour);
inline font::Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return font::Colour::bytes(r, g, b); }
void draw_menu(Painter& p, const Menu& menu, const options::GameOptions& options);
// The control-style page's three controller pictures and the labels of the
// chosen style (text group "CONTROLS{choice + 1}").
void style_labels(Painter& p, const Strings& strings, std::uint32_t choice);
// The select screen: the four columns' plates, banners and borders, and each
// present column's menu, name entry or class card.
void select_screen(Painter& p, const Frontend& fe, const Strings* strings, const ClassStats& stats);
void column_screen(Painter& p, const Column& col, std::size_t slot, const Strings* strings, const ClassStats& stats);
void class_card(Painter& p, const Column& col, const Strings* strings, const ClassStats& stats, bool hints, float x);

// Markers of the backdrop's UI nodes.
struct Backdrop {};
struct SideBar {
    bool right = false;
};

}  // namespace wux::frontend
