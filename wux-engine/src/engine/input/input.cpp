/*
 * Turns SDL events into the input state that systems read: button resources, messages and one
 * entity per gamepad. A press lands in ButtonInput once, and from there the frame and the fixed
 * tick each take their own copy, cleared by begin_input_frame and begin_input_tick separately.
 * Gamepad events reach their entity through the Gamepads list, so a pad's events have no effect
 * until gamepad_connected has run for its id. Events whose resource or message type is not in the
 * world are dropped without an error.
 */
#include "engine/input/input.hpp"

#include <algorithm>

#include "engine/app.hpp"
#include "engine/messages.hpp"

namespace wux::engine {

// A linear search over the connected pads; an unknown id gives PLACEHOLDER, which
// gamepad_connected relies on to tell a new pad from a known one.
Entity Gamepads::find(std::uint32_t id) const {
    for (auto& [i, e] : by_id) {
        if (i == id) return e;
    }
    return Entity::PLACEHOLDER;
}

void InputPlugin::build(App& app) {
    app.init_resource<ButtonInput<KeyCode>>();
    app.init_resource<ButtonInput<MouseButton>>();
    app.init_resource<CursorPosition>();
    app.init_resource<Gamepads>();
    app.add_message<MouseMotion>();
    app.add_message<MouseWheel>();
    app.add_message<GamepadConnection>();
    app.add_message<GamepadRumble>();
    app.add_message<WindowCloseRequested>();
    // The fixed stages after this one read the tick's sets, so the hand-over has to come before
    // them.
    app.add_systems(FixedFirst, system<begin_input_tick>());
}

namespace {

// Only buttons whose state actually moves are marked changed.
template <class T>
void clear_frame(World& world) {
    const auto* b = world.get_resource<ButtonInput<T>>();
    if (b && (!b->get_just_pressed().empty() || !b->get_just_released().empty())) {
        world.resource_mut<ButtonInput<T>>().clear();
    }
}

template <class T>
void begin_tick(World& world) {
    // tick_pending() also holds while the last tick's sets are filled, so they get emptied: a key
    // pressed before tick 1 is in tick 1's set, tick 2 swaps in the empty pending set, and tick 3
    // has nothing to do.
    const auto* b = world.get_resource<ButtonInput<T>>();
    if (b && b->tick_pending()) world.resource_mut<ButtonInput<T>>().begin_tick();
}

}  // namespace

void begin_input_frame(World& world) {
    clear_frame<KeyCode>(world);
    clear_frame<MouseButton>(world);
    // Looks through the wrapper first and calls write() only when there is something to forget, so
    // idle pads are left alone as in clear_frame.
    world.query<Mut<Gamepad>>().each([](Mut<Gamepad> g) {
        if (!g->buttons.get_just_pressed().empty() || !g->buttons.get_just_released().empty()) {
            g.write().buttons.clear();
        }
    });
}

void begin_input_tick(World& world) {
    begin_tick<KeyCode>(world);
    begin_tick<MouseButton>(world);
    world.query<Mut<Gamepad>>().each([](Mut<Gamepad> g) {
        if (g->buttons.tick_pending()) g.write().buttons.begin_tick();
    });
}

// SDL numbers mouse buttons from 1 and the enum starts at 0, so each one is mapped by name rather
// than cast.
std::optional<MouseButton> mouse_button_from_sdl(std::uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_X1: return MouseButton::Back;
        case SDL_BUTTON_X2: return MouseButton::Forward;
        default: return std::nullopt;
    }
}

std::optional<GamepadButton> gamepad_button_from_sdl(std::uint8_t button) {
    // SDL's controller buttons up to the D-pad are in the same order as ours.
    if (button > SDL_CONTROLLER_BUTTON_DPAD_RIGHT) return std::nullopt;
    // The cast holds only up to the D-pad: DPadRight is 14 on both sides, but 15 is LeftTrigger
    // here and a different button in SDL.
    return GamepadButton(button);
}

std::optional<GamepadAxis> gamepad_axis_from_sdl(std::uint8_t axis) {
    // The six SDL axes match GamepadAxis in order, and the check also keeps set_axis inside its
    // six-element array.
    if (axis >= SDL_CONTROLLER_AXIS_MAX) return std::nullopt;
    return GamepadAxis(axis);
}

float gamepad_axis_value(std::int16_t raw) {
    // -32768 is one step further than +32767: clamp so both ends read 1.
    return std::max(-1.0f, float(raw) / 32767.0f);
}

// Axis events keep coming while a trigger moves, but press() and release() ignore a button already
// in that state: 0.6 followed by 0.8 gives a single "just pressed".
void Gamepad::set_axis(GamepadAxis a, float value) {
    axes[std::size_t(a)] = value;
    if (a != GamepadAxis::LeftTrigger && a != GamepadAxis::RightTrigger) return;
    const GamepadButton b = a == GamepadAxis::LeftTrigger ? GamepadButton::LeftTrigger : GamepadButton::RightTrigger;
    // With raw values from SDL the threshold falls between 16383 (0.49998, released) and 16384
    // (0.50002, pressed).
    if (value >= kTriggerPressed)
        buttons.press(b);
    else
        buttons.release(b);
}

// Connecting an id that is already listed returns its entity and changes nothing: the new name is
// ignored and no message is written.
Entity gamepad_connected(World& world, std::uint32_t id, std::string name) {
    auto& pads = world.init_resource<Gamepads>();
    Entity known = pads.find(id);
    if (known != Entity::PLACEHOLDER) return known;
    Gamepad g;
    g.id = id;
    g.name = std::move(name);
    Entity e = world.spawn(std::move(g));
    world.resource_mut<Gamepads>().by_id.push_back({id, e});
    // Written after the spawn and the listing, so a reader finds the entity in place. The check is
    // needed because MessageWriter throws for an unregistered type.
    if (world.has_resource<Messages<GamepadConnection>>()) MessageWriter<GamepadConnection>(world).write({e, id, true});
    return e;
}

void gamepad_disconnected(World& world, std::uint32_t id) {
    auto* pads = world.get_resource_mut<Gamepads>();
    if (!pads) return;
    auto it = std::find_if(pads->by_id.begin(), pads->by_id.end(), [&](auto& p) { return p.first == id; });
    if (it == pads->by_id.end()) return;
    // Copied out before the erase, which invalidates the iterator.
    Entity e = it->second;
    pads->by_id.erase(it);
    world.despawn(e);
    // By now the entity is despawned, so readers can use the message's entity and id to match what
    // they stored, not to look up the Gamepad.
    if (world.has_resource<Messages<GamepadConnection>>())
        MessageWriter<GamepadConnection>(world).write({e, id, false});
}

namespace {

Gamepad* pad(World& world, std::uint32_t id) {
    const auto* pads = world.get_resource<Gamepads>();
    return pads ? world.get_mut<Gamepad>(pads->find(id)) : nullptr;
}

template <class T>
void write_message(World& world, T m) {
    if (world.has_resource<Messages<T>>()) MessageWriter<T>(world).write(std::move(m));
}

}  // namespace

void apply_event(World& world, const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            auto* keys = world.get_resource_mut<ButtonInput<KeyCode>>();
            if (!keys) return;
            KeyCode k = key_from_sdl(ev.key.keysym.sym);
            if (ev.type == SDL_KEYDOWN) {
                // SDL repeats key-down events while a key is held; press() ignores them because
                // the key is already down.
                keys->press(k);
            } else {
                keys->release(k);
            }
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            auto* buttons = world.get_resource_mut<ButtonInput<MouseButton>>();
            auto b = mouse_button_from_sdl(ev.button.button);
            if (!buttons || !b) return;
            if (ev.type == SDL_MOUSEBUTTONDOWN) {
                buttons->press(*b);
            } else {
                buttons->release(*b);
            }
            return;
        }
        case SDL_MOUSEMOTION:
            // The cursor takes the absolute position, while the message carries the relative
            // movement.
            if (auto* c = world.get_resource_mut<CursorPosition>()) c->position = glm::vec2(ev.motion.x, ev.motion.y);
            write_message(world, MouseMotion{{float(ev.motion.xrel), float(ev.motion.yrel)}});
            return;
        // The precise fields keep fractions of a wheel step, which SDL's integer fields lose.
        case SDL_MOUSEWHEEL: write_message(world, MouseWheel{{ev.wheel.preciseX, ev.wheel.preciseY}}); return;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Gamepad* g = pad(world, std::uint32_t(ev.cbutton.which));
            auto b = gamepad_button_from_sdl(ev.cbutton.button);
            if (!g || !b) return;
            if (ev.type == SDL_CONTROLLERBUTTONDOWN) {
                g->buttons.press(*b);
            } else {
                g->buttons.release(*b);
            }
            return;
        }
        case SDL_CONTROLLERAXISMOTION: {
            Gamepad* g = pad(world, std::uint32_t(ev.caxis.which));
            auto a = gamepad_axis_from_sdl(ev.caxis.axis);
            // SDL reports triggers as axes, not buttons, so their button state comes from set_axis
            // alone.
            if (g && a) g->set_axis(*a, gamepad_axis_value(ev.caxis.value));
            return;
        }
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_LEAVE) {
                if (auto* c = world.get_resource_mut<CursorPosition>()) c->position.reset();
            } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Keys released while another window has the focus never reach
                // us: let go of everything rather than leave them stuck.
                if (auto* k = world.get_resource_mut<ButtonInput<KeyCode>>()) k->release_all();
                if (auto* m = world.get_resource_mut<ButtonInput<MouseButton>>()) m->release_all();
            } else if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                write_message(world, WindowCloseRequested{});
            }
            return;
        // SDL also sends this when the last window is closed, so one close can write the message
        // twice.
        case SDL_QUIT: write_message(world, WindowCloseRequested{}); return;
        default: return;
    }
}

}  // namespace wux::engine
