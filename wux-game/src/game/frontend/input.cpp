// The front end's own input: presses per device, the WUX_MENU script, the
// capture of a binding, and the text table.
#include <charconv>

#include <SDL_keycode.h>

#include "engine/input/input.hpp"
#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/frontend/screens.hpp"
#include "game/level/level.hpp"
#include "install/install.hpp"

namespace wux::frontend {

namespace {

using engine::GamepadButton;
using engine::KeyCode;

constexpr float kStick = 0.5f;

bool any_just(const controls::Keys& keys, std::initializer_list<KeyCode> codes) {
    for (KeyCode k : codes)
        if (keys.just_pressed(k)) return true;
    return false;
}

bool any_down(const controls::Keys& keys, std::initializer_list<KeyCode> codes) {
    for (KeyCode k : codes)
        if (keys.pressed(k)) return true;
    return false;
}

// One key may set several fields, and the screen picks the one it needs: Enter is both accept and
// start, Escape both back and start, Backspace both back and erase. The held fields stay true
// while the key is down, the others only in the frame it goes down.
Pressed keyboard_pressed(const controls::Keys& keys) {
    const KeyCode enter = KeyCode::Return, kp_enter = engine::key_from_sdl(SDLK_KP_ENTER);
    Pressed p;
    p.up = any_just(keys, {KeyCode::Up, KeyCode::W});
    p.down = any_just(keys, {KeyCode::Down, KeyCode::S});
    p.left = any_just(keys, {KeyCode::Left, KeyCode::A});
    p.right = any_just(keys, {KeyCode::Right, KeyCode::D});
    p.accept = any_just(keys, {enter, kp_enter, KeyCode::Space, KeyCode::J});
    p.back = any_just(keys, {KeyCode::Escape, KeyCode::Backspace, KeyCode::H});
    p.start = any_just(keys, {enter, kp_enter, KeyCode::Escape});
    p.l = any_just(keys, {KeyCode::Q, KeyCode::P});
    p.r = any_just(keys, {KeyCode::E, KeyCode::O});
    p.x = any_just(keys, {KeyCode::X});
    p.held_left = any_down(keys, {KeyCode::Left, KeyCode::A});
    p.held_right = any_down(keys, {KeyCode::Right, KeyCode::D});
    p.erase = keys.just_pressed(KeyCode::Backspace);
    p.minus = any_just(keys, {engine::key_from_sdl(SDLK_MINUS), engine::key_from_sdl(SDLK_KP_MINUS)});
    p.plus = any_just(keys, {engine::key_from_sdl(SDLK_EQUALS), engine::key_from_sdl(SDLK_KP_PLUS)});
    return p;
}

// A script entry applied to the keyboard's presses; false for an unknown name.
bool apply_button(Pressed& p, std::string_view name) {
    // Left and right also set their held field, as a real key does in the frame it goes down.
    // Names must match exactly, in lower case.
    if (name == "a" || name == "accept")
        p.accept = true;
    else if (name == "b" || name == "back")
        p.back = true;
    else if (name == "up")
        p.up = true;
    else if (name == "down")
        p.down = true;
    else if (name == "left")
        p.left = p.held_left = true;
    else if (name == "right")
        p.right = p.held_right = true;
    else if (name == "start")
        p.start = true;
    else if (name == "l")
        p.l = true;
    else if (name == "r")
        p.r = true;
    else if (name == "x")
        p.x = true;
    else
        return false;
    return true;
}

// The result is a view into the caller's characters, so it lives no longer than they do.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

// Turns the stick into presses by comparing it with the last frame's directions, which the caller
// keeps per pad. With x at 0.3, 0.6 and 0.7 over three frames, right is pressed in the second
// only, while held_right is true in the second and third.
Pressed pad_pressed(const engine::Gamepad& pad, std::array<bool, 4>& last) {
    // The vertical axis is negated so that a positive y means up, as the order up, down, left,
    // right in the array below expects.
    const float x = pad.axis(engine::GamepadAxis::LeftX), y = -pad.axis(engine::GamepadAxis::LeftY);
    const std::array<bool, 4> now{y > kStick, y < -kStick, x<-kStick, x> kStick};
    const auto& b = pad.buttons;
    Pressed p;
    p.up = b.just_pressed(GamepadButton::DPadUp) || (now[0] && !last[0]);
    p.down = b.just_pressed(GamepadButton::DPadDown) || (now[1] && !last[1]);
    p.left = b.just_pressed(GamepadButton::DPadLeft) || (now[2] && !last[2]);
    p.right = b.just_pressed(GamepadButton::DPadRight) || (now[3] && !last[3]);
    p.accept = b.just_pressed(GamepadButton::South);
    p.back = b.just_pressed(GamepadButton::West) || b.just_pressed(GamepadButton::East);
    p.start = b.just_pressed(GamepadButton::Start);
    p.l = b.just_pressed(GamepadButton::LeftShoulder) || b.just_pressed(GamepadButton::LeftTrigger);
    p.r = b.just_pressed(GamepadButton::RightShoulder) || b.just_pressed(GamepadButton::RightTrigger);
    p.x = b.just_pressed(GamepadButton::North);
    p.held_left = b.pressed(GamepadButton::DPadLeft) || now[2];
    p.held_right = b.pressed(GamepadButton::DPadRight) || now[3];
    // Stored only after the compares above; any earlier and no stick push would ever look new.
    last = now;
    return p;
}

// Reads one script entry of the form name@frame: "down@120" gives "down" and 120. Entries without
// an @ or without a valid number give nothing. The name isn't checked here but when its frame
// comes.
std::optional<std::pair<std::string, std::uint64_t>> menu_script(std::string_view entry) {
    entry = trim(entry);
    const std::size_t at = entry.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view number = entry.substr(at + 1);
    // from_chars takes no leading plus sign, so "a@+5" is accepted by cutting it off first.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    std::uint64_t frame = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), frame);
    // The whole rest must be digits: "12x" stops early at the x, and a number too large for 64
    // bits sets the error code.
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return std::pair{std::string(entry.substr(0, at)), frame};
}

// Entries that can't be read are dropped and the others kept, so "a@10,,up@20" gives two.
std::vector<std::pair<std::string, std::uint64_t>> parse_script(std::string_view value) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    while (true) {
        const std::size_t comma = value.find(',');
        if (auto e = menu_script(value.substr(0, comma))) out.push_back(std::move(*e));
        // Must come before the cut below: npos + 1 wraps to 0, nothing would be removed and the
        // loop would never end.
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return out;
}

void ReadInput::operator()(engine::World& world) {
    Frontend& fe = world.resource_mut<Frontend>();
    const auto* keys = world.get_resource<controls::Keys>();
    const auto* mouse = world.get_resource<controls::Mouse>();
    // Kept between frames: once grown, reading the input allocates nothing.
    thread_local std::vector<std::pair<engine::Entity, const engine::Gamepad*>> pads;
    // The pointers are good for this frame's query only, so last frame's are dropped before
    // anything reads the list.
    pads.clear();
    world.query<const engine::Gamepad>().each(
        [&](engine::Entity e, const engine::Gamepad& g) { pads.emplace_back(e, &g); });

    // While a binding is being captured, the input goes to the capture alone. Kind 255 means none
    // is running, 0 takes a key or mouse input, 1 a pad button.
    if (fe.capture.kind != 255) {
        bool cancel = keys && keys->just_pressed(KeyCode::Escape);
        for (const auto& [e, g] : pads) cancel = cancel || g->buttons.just_pressed(GamepadButton::Start);
        // Checked first, so Escape and a pad's Start end the capture and can't be bound
        // themselves. Start on any pad cancels a keyboard capture too.
        if (cancel) {
            fe.capture.captured = Captured{Captured::Kind::Cancel};
        } else if (fe.capture.kind == 0 && keys && mouse) {
            if (auto in = controls::just_pressed_input(*keys, *mouse))
                fe.capture.captured = Captured{Captured::Kind::Key, *in};
        } else if (fe.capture.kind == 1) {
            std::vector<const engine::Gamepad*> list;
            for (const auto& [e, g] : pads) list.push_back(g);
            if (auto b = controls::just_pressed_pad(list)) fe.capture.captured = Captured{Captured::Kind::Pad, {}, *b};
        }
        // Emptied so that the input being bound doesn't also work the menus. The return also skips
        // the frame count, so the script stands still during a capture.
        fe.pressed = {};
        fe.presses.clear();
        return;
    }

    Pressed board = keys ? keyboard_pressed(*keys) : Pressed{};
    ++fe.frames;
    // Several entries may share a frame and then act together, on top of the real keys. An unknown
    // name is warned about when its frame comes, and the rest still run.
    for (const auto& [name, frame] : fe.script)
        if (frame == fe.frames && !apply_button(board, name))
            engine::log::warn("front end", "WUX_MENU: unknown button {}", name);

    // Written in place: the list keeps its room from frame to frame.
    std::vector<std::pair<Device, Pressed>>& presses = fe.presses;
    presses.clear();
    // The keyboard is entered first, even when there is no Keys resource, so it comes before the
    // pads in the search for a lead device below.
    presses.emplace_back(Device::keyboard(), board);
    // Forgets the stick state of pads that are gone, so the list holds connected pads only.
    std::erase_if(sticks, [&](const auto& s) {
        for (const auto& [e, g] : pads)
            if (e == s.first) return false;
        return true;
    });
    for (const auto& [e, g] : pads) {
        const auto pad = e;  // clang 14 cannot capture a structured binding
        auto it = std::find_if(sticks.begin(), sticks.end(), [&](const auto& s) { return s.first == pad; });
        if (it == sticks.end()) {
            // A new pad starts with no direction held, so a stick already pushed when it appears
            // counts as a fresh press.
            sticks.emplace_back(e, std::array<bool, 4>{});
            // Adding to the vector may move its elements, so the iterator is taken anew.
            it = sticks.end() - 1;
        }
        presses.emplace_back(Device::gamepad(e), pad_pressed(*g, it->second));
    }
    Pressed merged;
    for (const auto& [d, p] : presses) merged = merged | p;
    // The first device in the list with start or accept becomes the lead. When nobody presses
    // either, the former lead stays.
    for (const auto& [d, p] : presses)
        if (p.start || p.accept) {
            fe.lead_device = d;
            break;
        }
    fe.pressed = merged;
}

// Gives nothing without a table, for an unknown group, or for an index past the group's end. In
// the last case a later group of the same name isn't tried.
std::optional<std::string> Strings::get(std::string_view group, std::size_t index) const {
    if (!table) return std::nullopt;
    // Group names ignore ASCII case; the first match in file order counts.
    for (const formats::TextGroup& g : table->groups)
        if (ascii_iequal(g.name, group))
            return index < g.strings.size() ? std::optional(g.strings[index]) : std::nullopt;
    return std::nullopt;
}

void load_text(engine::World& world) {
    Strings strings;
    if (const auto* game = world.get_resource<level::LoadedGame>()) {
        auto bytes = game->install.read("TEXT/ENGLISH.ROM");
        if (bytes) {
            if (auto rom = formats::TextRom::parse(*bytes)) strings.table = std::move(*rom);
        }
    }
    if (!strings.table)
        engine::log::warn("front end", "TEXT/ENGLISH.ROM didn't load; front-end strings from it are missing");
    // Inserted even when the table didn't load, so the resource exists and its lookups simply give
    // nothing. ClassStats below is inserted only with a loaded game.
    world.insert_resource(std::move(strings));
    if (const auto* game = world.get_resource<level::LoadedGame>())
        world.insert_resource(ClassStats::load(game->install));
}

}  // namespace wux::frontend
