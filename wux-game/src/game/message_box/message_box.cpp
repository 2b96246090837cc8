/*
 * Shows queued messages one at a time on a scroll, page by page, and can carry the box's state
 * across a sync point. step_box() takes in requests, opens the next known group, turns pages on a
 * press and hands back the voices to start or stop; RunBox calls it with real time offline, NetBox
 * with a fixed step online. save_synced() and load_synced() write and restore the state.
 * draw_box() reads it and keeps a cache of the laid-out page. load_text() has to fill the tables
 * first, or requests are dropped with a warning.
 */
#include "game/message_box/message_box.hpp"

#include "game/message_box/captions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/log.hpp"
#include "engine/time.hpp"
#include "formats/bytes.hpp"
#include "game/audio/audio.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/level/level.hpp"
#include "game/online/session.hpp"
#include "game/party/party.hpp"
#include "install/install.hpp"

namespace wux::message_box {

namespace {

constexpr std::uint32_t kBig = 6;  // font32
constexpr std::string_view kScrollText = "TEXT/SCROLL_E.ROM";
constexpr std::string_view kEnglishText = "TEXT/ENGLISH.ROM";
constexpr float kPromptScale = 0.5f;
const font::Colour kInk = font::Colour::bytes(22, 12, 3);
const font::Colour kViolet = font::Colour::bytes(130, 0, 234);

// Unset, empty and "0" mean no; any other value, even "no", means yes.
bool skip_boxes() {
    const char* v = std::getenv("WUX_SKIP_BOXES");
    return v && *v && std::string_view(v) != "0";
}

}  // namespace

// Gives the first group whose name matches regardless of case, or null when there is no table or
// no such group. The pointer leads into the table, so it must not be kept across a reload.
const formats::TextGroup* group(const std::optional<formats::TextRom>& table, std::string_view name) {
    if (!table) return nullptr;
    for (const formats::TextGroup& g : table->groups)
        if (ascii_iequal(g.name, name)) return &g;
    return nullptr;
}

// The value holds a float's bits and is not a number to convert: 0x3F800000 is a scale of 1.0.
float scale_of(const formats::TextGroup& g) { return std::bit_cast<float>(g.value); }

// Groups go into the record by name and pages by number, without their text, so the loading side
// needs the same group in its own table. Voices and the clock are left out.
BoxSave save_synced(const MessageBox& box) {
    BoxSave out;
    if (box.open) out.open = std::tuple{box.open->group.name, box.open->pages, box.open->page, box.open->shown};
    for (const ShowMessage& m : box.queue) out.queue.emplace_back(m.name, m.page);
    out.quiet = box.quiet;
    return out;
}

namespace {

// A peer's group name fit for the log.
std::string printable(std::string_view text) {
    std::string out;
    // Stops at 64 bytes and drops control characters, so a name cannot break the log's line.
    for (char c : text.substr(0, 64))
        if (std::uint8_t(c) >= 0x20 && c != 0x7F) out += c;
    return out;
}

}  // namespace

// Gives the reason a record cannot be taken, or nothing if it can. load_synced() asks before it
// changes anything, so a refused record leaves the box as it was.
std::optional<std::string> refusal(const BoxSave& save) {
    if (save.queue.size() > kMostQueued) return fmt::format("{} messages queued", save.queue.size());
    if (save.quiet > kQuietSteps) return fmt::format("{} quiet steps", save.quiet);
    if (save.open) {
        const float shown = std::get<3>(*save.open);
        // NaN needs the isfinite test: it is not below zero, and since it never reaches
        // kPageMinShown no press could turn the page.
        if (!std::isfinite(shown) || shown < 0.0f) return std::string("a page time that is not a time");
        if (std::get<1>(*save.open).size() > kMostPages) return fmt::format("{} pages", std::get<1>(*save.open).size());
    }
    return std::nullopt;
}

// Returns false only for a refused record. An unknown group leaves the box closed with a warning,
// but the queue and the quiet count are still taken over.
bool load_synced(MessageBox& box, const BoxSave& save) {
    if (auto why = refusal(save)) {
        engine::log::warn("message box", "sync point: the box's record is refused: {}", *why);
        return false;
    }
    if (!save.open) {
        box.open.reset();
    } else {
        const auto& [name, pages, page, shown] = *save.open;
        // A box already showing the same group and pages is kept, because its voice is not in the
        // record and a new Open would lose it; only the page and its time are overwritten.
        const bool same = box.open && ascii_iequal(box.open->group.name, name) && box.open->pages == pages;
        if (!same) {
            box.open.reset();
            if (const formats::TextGroup* g = group(box.text, name))
                box.open = Open{*g, pages, 0, std::nullopt, 0.0f};
            else
                engine::log::warn("message box", "sync point: no message group {} here", printable(name));
        }
        if (box.open) {
            box.open->page = page;
            box.open->shown = shown;
        }
    }
    // A matching queue is left alone for the same reason: entries rebuilt from the record carry no
    // voice.
    const bool same_queue =
        box.queue.size() == save.queue.size() &&
        std::equal(box.queue.begin(), box.queue.end(), save.queue.begin(),
                   [](const ShowMessage& m, const auto& s) { return m.name == s.first && m.page == s.second; });
    if (!same_queue) {
        box.queue.clear();
        for (const auto& [name, page] : save.queue) box.queue.push_back(ShowMessage{name, page, std::nullopt, false});
    }
    box.quiet = save.quiet;
    return true;
}

// Queues an extra message on this machine alone, so its saved queue differs from the others'.
// Without texts it only logs.
void test_diverge(MessageBox& box) {
    if (!box.text || box.text->groups.empty()) {
        engine::log::info("message box", "WUX_DESYNC_AT: no scroll texts");
        return;
    }
    engine::log::info("message box", "WUX_DESYNC_AT: {} is queued here only", box.text->groups.front().name);
    box.queue.push_back(ShowMessage::one(box.text->groups.front().name, 0));
}

// dt is in sixtieths of a second. Sounds are only added to voices and stops; the caller has to
// send them.
void step_box(MessageBox& box, bool pressed, const std::vector<ShowMessage>& requests,
              std::vector<audio::QueueVoice>& voices, std::vector<audio::StopSound>& stops, float dt) {
    // A forced press still waits for kPageMinShown, so each page is shown at least that long.
    if (skip_boxes()) pressed = true;
    box.clock += dt;
    for (const ShowMessage& m : requests) box.queue.push_back(m);
    if (box.open) {
        Open& o = *box.open;
        o.shown += dt;
        // A press that comes too early is dropped, not kept for later.
        if (pressed && o.shown >= kPageMinShown) {
            if (o.voice) stops.push_back(audio::StopSound{*o.voice});
            ++o.page;
            o.shown = 0.0f;
            if (o.page >= o.pages.size()) {
                box.open.reset();
                box.quiet = kQuietSteps;
            }
        }
        // This also ends the step that closed the box, so the next message opens on the following
        // step at the earliest.
        return;
    }
    // Counts steps that begin without an open box, whatever their length. It does not hold back
    // the queue: a waiting message opens below even while this is above zero.
    if (box.quiet > 0) --box.quiet;
    // Requests for an unknown group or page are dropped until one can open, all in the same step.
    while (!box.queue.empty()) {
        ShowMessage m = std::move(box.queue.front());
        box.queue.pop_front();
        const formats::TextGroup* g = group(box.text, m.name);
        if (!g) {
            engine::log::warn("message box", "no message group {}", m.name);
            continue;
        }
        std::vector<std::uint64_t> pages;
        if (m.page) {
            if (*m.page >= g->strings.size()) {
                engine::log::warn("message box", "message {} has no page {}", m.name, *m.page);
                continue;
            }
            pages.push_back(*m.page);
        } else {
            // No page given means all of them: three strings give 0, 1, 2. A group without strings
            // opens a box with no pages, which the first accepted press closes.
            for (std::uint64_t i = 0; i < g->strings.size(); ++i) pages.push_back(i);
        }
        engine::log::info("message box", "{} {}", m.name, pages);
        // This has to come before the voice is moved into the box. The box keeps the voice even
        // when it is not spoken here, and each page turn asks for it to stop.
        if (m.voice && m.speak) voices.push_back(audio::QueueVoice::announcer(*m.voice, kVoiceWait));
        box.open = Open{*g, std::move(pages), 0, std::move(m.voice), 0.0f};
        return;
    }
}

// A return, a line feed or the pair of them ends one row, and tabs vanish. The result is never
// empty: an empty page gives one empty row, and a break at the end adds another.
std::vector<std::string> lines(std::string_view text) {
    std::string t;
    t.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            t.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            t.push_back(text[i]);
        }
    }
    std::vector<std::string> out(1);
    for (char c : t) {
        if (c == '\n')
            out.emplace_back();
        else if (c != '\t')
            out.back().push_back(c);
    }
    return out;
}

// The rows set the height and the rest follows: three rows at a pitch of 20 give h = 156 and y0 =
// 160 - 78 = 82, so the text starts at 114 and the prompt at 182.
Layout layout(const font::GameFonts& fonts, std::string_view page, float s) {
    Layout l;
    l.lines = lines(page);
    const auto n = float(l.lines.size());
    float widest = 0.0f;
    for (const std::string& line : l.lines) widest = std::max(widest, fonts.width(kBig, line, s));
    l.pitch = std::trunc(float(fonts.line_height(kBig)) * s) + 4.0f;
    const float q = fonts.width(kBig, kPrompt, kPromptScale) + 32.0f;
    // The prompt's width is the least the box can have; wider text gets 96 units of margin, up to
    // the screen's width. With a widest row of 200 and a narrower prompt, w is 296 and x0 is 108.
    l.w = q > widest + 96.0f ? q : std::min(widest + 96.0f, font::kScreenW);
    l.h = n * l.pitch + 96.0f;
    l.x0 = std::trunc(256.0f - l.w * 0.5f);
    l.y0 = std::trunc(160.0f - l.h * 0.5f);
    l.prompt_y = l.y0 + 32.0f + n * l.pitch + 8.0f;
    return l;
}

namespace {

// A file that cannot be read or parsed gives no table; group() then finds nothing in it.
std::optional<formats::TextRom> read_table(const install::GameInstall& install, std::string_view path) {
    auto bytes = install.read(path);
    if (!bytes) {
        engine::log::warn("message box", "{}: {}; its messages won't show", path, bytes.error().text());
        return std::nullopt;
    }
    auto rom = formats::TextRom::parse(*bytes);
    if (!rom) {
        engine::log::warn("message box", "{}: {}; its messages won't show", path, rom.error().text());
        return std::nullopt;
    }
    return std::move(*rom);
}

}  // namespace

void load_text(engine::World& world) {
    const auto* game = world.get_resource<level::LoadedGame>();
    // Without a loaded game the tables stay as they are.
    if (!game) return;
    auto& box = world.resource_mut<MessageBox>();
    box.text = read_table(game->install, kScrollText);
    auto& captions = world.resource_mut<Captions>();
    // The captions take the scroll table already read for the box; only their English table needs
    // a read of its own.
    captions.scroll = box.text;
    captions.english = read_table(game->install, kEnglishText);
}

void RunBox::operator()(engine::World& world) {
    std::vector<ShowMessage> requests;
    for (const ShowMessage& m : requests_.read(world)) requests.push_back(m);
    // PagesTurnThemselves acts as a press on every step, so pages turn as soon as kPageMinShown
    // allows.
    const bool pressed = frontend::back_pressed(world) || world.has_resource<PagesTurnThemselves>();
    // Real time, unlike the captions' virtual time, scaled to sixtieths of a second.
    const float dt = world.resource<engine::RealTime>().delta_secs() * 60.0f;
    std::vector<audio::QueueVoice> voices;
    std::vector<audio::StopSound> stops;
    step_box(world.resource_mut<MessageBox>(), pressed, requests, voices, stops, dt);
    engine::write_all_if_registered(world, voices);
    engine::write_all_if_registered(world, stops);
}

void NetBox::operator()(engine::World& world) {
    std::vector<ShowMessage> requests;
    for (const ShowMessage& m : requests_.read(world)) requests.push_back(m);
    bool pressed = false;
    const auto* inputs = world.get_resource<party::Inputs>();
    const auto* run = world.get_resource<online::LockstepRun>();
    // Any one slot's dismiss turns the page. Without the inputs or a lockstep run nothing counts
    // as a press.
    if (inputs && run)
        for (std::size_t s = 0; s < party::kSlots; ++s)
            pressed = pressed || run->pressed_bit(*inputs, s, party::buttons::kDismiss);
    std::vector<audio::QueueVoice> voices;
    std::vector<audio::StopSound> stops;
    MessageBox& box = world.resource_mut<MessageBox>();
    const bool was_open = box.is_open();
    step_box(box, pressed, requests, voices, stops, kNetStep);
    // Comparing before and after is enough, since step_box() never closes one box and opens
    // another in the same step.
    if (box.is_open() != was_open) {
        const auto* lockstep = world.get_resource<online::Lockstep>();
        engine::log::info("message box", "the box {} at lockstep tick {}", was_open ? "closes" : "opens",
                          lockstep ? lockstep->tick : 0);
    }
    engine::write_all_if_registered(world, voices);
    engine::write_all_if_registered(world, stops);
}

namespace {

// The page the box drew last, as it was laid out.
struct LaidOutPage {
    // Null until the first draw, so the first comparison in draw_box() always leads to a layout.
    const font::GameFonts* fonts = nullptr;
    std::string page;
    float scale = 0.0f;
    Layout layout;
};

}  // namespace

void draw_box(engine::World& world) {
    const MessageBox& box = world.resource<MessageBox>();
    if (!box.open) return;
    const auto* fonts = world.get_resource<font::GameFonts>();
    auto* ui = world.get_resource_mut<font::UiTextures>();
    auto* images = world.get_resource_mut<engine::Assets<engine::Image>>();
    if (!fonts || !ui || !images) return;
    const Open& o = *box.open;
    auto& draw = world.resource_mut<font::Draw2d>();
    // A box without a page to show still draws its scroll and prompt, so a
    // paused game never looks frozen.
    std::string_view page;
    // Both indexes are checked, as load_synced() takes them over from a record as they come.
    if (o.page < o.pages.size() && o.pages[o.page] < o.group.strings.size()) page = o.group.strings[o.pages[o.page]];
    const float s = scale_of(o.group);
    // Laid out again only when the page or its scale changes: an open box
    // draws every frame without allocating.
    LaidOutPage& last = world.resource_mut<LaidOutPage>();
    if (last.fonts != fonts || last.scale != s || last.page != page) {
        last.fonts = fonts;
        last.scale = s;
        // The cache holds its own text, so the next comparison does not depend on the strings this
        // view points into.
        last.page.assign(page);
        last.layout = layout(*fonts, page, s);
    }
    const Layout& l = last.layout;
    if (auto scroll = ui->get("Scroll_A", *images)) draw.image(*scroll, font::Colour::white(), l.x0, l.y0, l.w, l.h);
    // A negative x asks the text layer to centre the row, so x0 places only the scroll.
    for (std::size_t i = 0; i < l.lines.size(); ++i)
        draw.text(*fonts, font::TextStyle::make(kBig, kInk, s), l.lines[i], -256.0f, l.y0 + 32.0f + float(i) * l.pitch);
    // step_box() advances this clock with or without an open box, so turning a page does not
    // restart the shimmer.
    draw.shimmer(*fonts, kBig, kPrompt, kPromptScale, -256.0f, l.prompt_y, kViolet, frontend::pulse(box.clock));
    if (auto button = ui->get("BUTTON_TRI", *images))
        draw.image(*button, font::Colour::white(), 190.0f, l.prompt_y, 20, 20);
}

void MessageBoxPlugin::build(engine::App& app) const {
    using namespace engine;
    online::add_diverge(app, online::kDivergeBox, [](World& world, std::string_view) {
        if (auto* box = world.get_resource_mut<MessageBox>()) test_diverge(*box);
    });
    online::add_fresh(app, online::FreshPart::MessageBox, [](World& world) {
        if (auto* box = world.get_resource_mut<MessageBox>()) box->clear();
    });
    app.add_message<ShowMessage>();
    app.add_message<ShowCaption>();
    app.init_resource<MessageBox>();
    app.init_resource<Captions>();
    app.init_resource<LaidOutPage>();
    app.add_systems(Startup, system<&load_text>());
    // Placed after the input is read, so that this frame's press counts.
    app.add_systems(Update, system("message_box::run_box", RunBox{})
                                .reads<ShowMessage>()
                                .writes<audio::QueueVoice, audio::StopSound>()
                                .run_if(online::lockstep_off())
                                .after(label_of<frontend::ReadInput>())
                                .before(label_of<&frontend::run>()));
    // Placed before NetVoices, so a voice queued in this tick is there when that set runs.
    app.add_systems(online::NetTick, system("message_box::net_box", NetBox{})
                                         .reads<ShowMessage>()
                                         .writes<audio::QueueVoice, audio::StopSound>()
                                         .before(audio::NetVoices));
    app.add_systems(
        Update, system("message_box::run_captions", RunCaptions{}).reads<ShowCaption>().run_if(online::lockstep_off()));
    // The lockstep conditions exclude each other, so only one of the two caption systems steps the
    // shared Captions at a time.
    app.add_systems(FixedUpdate, system("message_box::tick_captions", TickCaptions{})
                                     .reads<ShowCaption>()
                                     .in_set(CaptionTick::Tick)
                                     .run_if(online::lockstep_on()));
    // Both drawing systems come before the flush, so what they add goes out in the same frame.
    app.add_systems(PostUpdate, system<&draw_box>().in_set(DrawBox::Draw).before(font::Flush2d::Flush));
    app.add_systems(PostUpdate, system<&draw_captions>().in_set(DrawBox::Draw).before(font::Flush2d::Flush));
}

}  // namespace wux::message_box
