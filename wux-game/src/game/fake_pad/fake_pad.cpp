/*
 * Turns a text script into timed controller events and feeds them to the engine as SDL events. The
 * plugin parses the script once at startup and stores it in the FakePad resource; drive then runs
 * once a frame, counts frames, connects the pad when its frame comes and from then on sends the
 * presses and releases that fall due. Script frames are counted from the first call of drive, not
 * from the connection. On connecting, join may also ask for a party slot for the pad's player.
 */
#include "game/fake_pad/fake_pad.hpp"

#include <cmath>
#include <cstdlib>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "game/files/files.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::fake_pad {
namespace {

// The match is exact and the names are lower case, so "A" is unknown while "a" and "south" both
// give South.
std::optional<Button> button_named(std::string_view name) {
    struct Named {
        std::string_view name;
        Button button;
    };
    static constexpr Named kNames[] = {
        {"a", Button::South},       {"south", Button::South}, {"b", Button::East}, {"east", Button::East},
        {"y", Button::North},       {"north", Button::North}, {"x", Button::West}, {"west", Button::West},
        {"lb", Button::LB},         {"lt", Button::LT},       {"rb", Button::RB},  {"rt", Button::RT},
        {"select", Button::Select}, {"start", Button::Start}, {"up", Button::Up},  {"down", Button::Down},
        {"left", Button::Left},     {"right", Button::Right},
    };
    for (const Named& n : kNames)
        if (n.name == name) return n.button;
    return std::nullopt;
}

// The SDL button or trigger axis a button goes through.
struct Wire {
    bool axis = false;
    std::uint8_t code = 0;
};
Wire wire(Button b) {
    switch (b) {
        case Button::South: return {false, SDL_CONTROLLER_BUTTON_A};
        case Button::East: return {false, SDL_CONTROLLER_BUTTON_B};
        case Button::North: return {false, SDL_CONTROLLER_BUTTON_Y};
        case Button::West: return {false, SDL_CONTROLLER_BUTTON_X};
        case Button::LB: return {false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER};
        case Button::RB: return {false, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER};
        case Button::LT: return {true, SDL_CONTROLLER_AXIS_TRIGGERLEFT};
        case Button::RT: return {true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
        case Button::Select: return {false, SDL_CONTROLLER_BUTTON_BACK};
        case Button::Start: return {false, SDL_CONTROLLER_BUTTON_START};
        case Button::Up: return {false, SDL_CONTROLLER_BUTTON_DPAD_UP};
        case Button::Down: return {false, SDL_CONTROLLER_BUTTON_DPAD_DOWN};
        case Button::Left: return {false, SDL_CONTROLLER_BUTTON_DPAD_LEFT};
        case Button::Right: return {false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    }
    // Reached only by a value outside the enum, since each enumerator has its case above.
    return {};
}

void axis_event(engine::World& world, std::uint8_t axis, float value) {
    SDL_Event ev{};
    ev.type = SDL_CONTROLLERAXISMOTION;
    ev.caxis.which = SDL_JoystickID(kPadId);
    ev.caxis.axis = axis;
    // Clamping comes first, so a script value such as 3 counts as full deflection. Then 1 becomes
    // 32767, -1 becomes -32767 and 0.5 becomes 16384, as round takes halves away from zero.
    const float scaled = std::round(std::min(std::max(value, -1.0f), 1.0f) * 32767.0f);
    ev.caxis.value = saturating_cast<std::int16_t>(scaled);
    engine::apply_event(world, ev);
}

void button_event(engine::World& world, Button b, bool down) {
    const Wire w = wire(b);
    // SDL reports the triggers as axes, so a press is the axis at full and a release is the axis
    // back at 0.
    if (w.axis) return axis_event(world, w.code, down ? 1.0f : 0.0f);
    SDL_Event ev{};
    ev.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    ev.cbutton.which = SDL_JoystickID(kPadId);
    ev.cbutton.button = w.code;
    ev.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    engine::apply_event(world, ev);
}

void stick_event(engine::World& world, const Stick& s, bool set) {
    // The engine's sticks grow downward, the script's upward like the game's.
    axis_event(world, s.right ? SDL_CONTROLLER_AXIS_RIGHTX : SDL_CONTROLLER_AXIS_LEFTX, set ? s.x : 0.0f);
    axis_event(world, s.right ? SDL_CONTROLLER_AXIS_RIGHTY : SDL_CONTROLLER_AXIS_LEFTY, set ? -s.y : 0.0f);
}

// Asks for the first empty party slot by writing a PartyChange message; the party itself is not
// changed here. Nobody joins when the variable is unset, when the party or the message queue does
// not exist, or when no slot is free.
void join(engine::World& world, engine::Entity pad) {
    const char* v = std::getenv("WUX_FAKE_PAD_PLAYER");
    if (!v || !valid_utf8(v)) return;
    const std::string code = ascii_upper(v);
    // The class names game files: only plain codes get that far.
    if (!player_state::plain_name(code)) {
        engine::log::warn("fake_pad", "WUX_FAKE_PAD_PLAYER: {:?} is not a class code; nobody joins", std::string(v));
        return;
    }
    const auto* party = world.get_resource<party::Party>();
    if (!party || !world.has_resource<engine::Messages<player_state::PartyChange>>()) return;
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        if (party->get(slot)) continue;
        engine::MessageWriter<player_state::PartyChange>(world).write(
            player_state::PartyChange{player_state::PartyChange::Set{
                {code, "BLU"}, "GIMO", party::Controls{pad, false, false}, slot, std::nullopt, false}});
        // Slots count from 0 but players from 1, so slot 0 is logged as player 1.
        engine::log::info("fake_pad", "WUX_FAKE_PAD: joins as player {}", slot + 1);
        return;
    }
}

}  // namespace

// Items are separated by commas and read as action@from-to, with both frames included. "a@5-7"
// holds South on frames 5 to 7, and "a@5" on frame 5 alone. "rstick=0.5:-1@30-40" sets the right
// stick to x 0.5 and y -1. The minus in -1 is not taken for the range dash, because the item is
// split at '@' first. An empty item, as after a trailing comma, has no '@' and is passed over.
std::vector<Item> parse_script(std::string_view text) {
    std::vector<Item> out;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = files::trim(text.substr(0, comma));
        if (const std::size_t at = item.find('@'); at != std::string_view::npos) {
            const std::string_view action = files::trim(item.substr(0, at));
            const std::string_view ticks = item.substr(at + 1);
            const std::size_t dash = ticks.find('-');
            auto from = files::parse_u64(files::trim(ticks.substr(0, dash)));
            auto to = dash == std::string_view::npos ? from : files::parse_u64(files::trim(ticks.substr(dash + 1)));
            if (from && to) {
                if (const std::size_t eq = action.find('='); eq != std::string_view::npos) {
                    const std::string_view xy = action.substr(eq + 1);
                    const std::size_t colon = xy.find(':');
                    if (colon != std::string_view::npos) {
                        auto x = files::parse_f32(xy.substr(0, colon));
                        auto y = files::parse_f32(xy.substr(colon + 1));
                        if (x && y) out.push_back({Stick{action.substr(0, eq) == "rstick", *x, *y}, *from, *to});
                    }
                } else if (auto b = button_named(action)) {
                    out.push_back({*b, *from, *to});
                } else {
                    engine::log::warn("fake_pad", "WUX_FAKE_PAD: unknown {}", action);
                }
            }
        }
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

std::uint64_t parse_at(std::string_view text) { return files::parse_u64(text).value_or(10); }

void drive(engine::World& world) {
    auto* fake = world.get_resource_mut<FakePad>();
    if (!fake) return;
    fake->frame += 1;
    if (!fake->pad) {
        // The frame was counted just above, so the first call is frame 1, and an `at` of 0 or 1
        // connects at once. The connecting call sends no script events, so with `at` 10 the
        // earliest press that can be played is on frame 11.
        if (fake->frame < fake->at) return;
        const engine::Entity e = engine::gamepad_connected(world, kPadId, std::string(kPadName));
        // Fetched from the world again rather than through `fake`, since gamepad_connected has had
        // the world in between.
        world.resource_mut<FakePad>().pad = e;
        engine::log::info("fake_pad", "WUX_FAKE_PAD: connected as {}", e);
        join(world, e);
        return;
    }
    const std::uint64_t frame = fake->frame;
    // The events go to the pad's component; the script stays where it is.
    for (const Item& item : fake->script) {
        // An item acts on two frames only: on `from` it presses, and on the frame after `to` it
        // releases or centres the stick. For "a@5-7" that is 5 and 8. The subtraction cannot wrap,
        // as frame is at least 1. Events go out in script order, so "a@5-7,a@8-9" sends the
        // release and then the new press on frame 8.
        const bool press = frame == item.from;
        if (!press && frame - 1 != item.to) continue;
        if (const auto* b = std::get_if<Button>(&item.act))
            button_event(world, *b, press);
        else
            stick_event(world, std::get<Stick>(item.act), press);
    }
}

// Without the variable neither the resource nor the system exists. A script with no usable item
// still connects the pad, which then stays idle.
void FakePadPlugin::build(engine::App& app) {
    const char* script = std::getenv("WUX_FAKE_PAD");
    if (!script || !valid_utf8(script)) return;
    FakePad fake;
    fake.script = parse_script(script);
    if (const char* at = std::getenv("WUX_FAKE_PAD_AT"); at && valid_utf8(at)) fake.at = parse_at(at);
    app.insert_resource(std::move(fake));
    app.add_systems(engine::PreUpdate,
                    engine::system<&drive>().writes<player_state::PartyChange, engine::GamepadConnection>());
}

}  // namespace wux::fake_pad
