// UI pictures by name, the fonts, and their loading at start-up.
#include <array>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "engine/render/upload_once.hpp"
#include "formats/models/texture.hpp"
#include "game/font/font.hpp"
#include "game/level/level.hpp"
#include "install/install.hpp"

namespace wux::font {

namespace {

// Only the ASCII letters a to z change, so other bytes, UTF-8 ones included, pass through
// untouched: "Title00" becomes "TITLE00". load() stores names in this form, so lookups must use
// the same folding or they miss.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

}  // namespace

// The order matters when two folders hold a picture of the same name: load() keeps the first it
// meets, so a name in STATIC hides the same name in TITLE.
const std::vector<std::string> UI_FOLDERS = {"STATIC", "TITLE", "SELECT", "CREDITS"};

// Folders are independent: one whose objects or textures can't be read or parsed is logged and
// passed over, and the rest still load. The result may therefore be empty, and frame() then finds
// no name.
UiTextures UiTextures::load(const install::GameInstall& install, const std::vector<std::string>& folders) {
    UiTextures ui;
    for (const std::string& folder : folders) {
        auto objects = install.read(folder + "/objects.ngc");
        if (!objects) {
            engine::log::warn("font", "2D textures in {}: {}", folder, objects.error().text());
            continue;
        }
        auto model = formats::ModelFile::parse(*objects);
        if (!model) {
            engine::log::warn("font", "2D textures in {}: {}", folder, model.error().text());
            continue;
        }
        auto textures = install.read(folder + "/textures.ngc");
        if (!textures) {
            engine::log::warn("font", "2D textures in {}: {}", folder, textures.error().text());
            continue;
        }
        // Taken before the push below, so it is the position this folder's model and bytes are
        // about to get. Skipped folders never reach this point and leave no gap.
        const std::size_t index = ui.files.size();
        // try_emplace leaves an existing entry alone, so the first picture of a name wins. The
        // loop has to finish before the model is moved into files.
        for (const formats::TextureName& t : model->texture_names)
            ui.names.try_emplace(upper(t.name), index, t.binding);
        ui.files.emplace_back(std::move(*model), std::move(*textures));
    }
    return ui;
}

// The name gives a file and a first binding, and n steps on from that binding to a later frame. A
// picture is decoded at its first request and served from the cache afterwards. An unknown name
// gives nullopt, as does a binding that is out of range, untextured or undecodable.
std::optional<UiImage> UiTextures::frame(std::string_view name, std::uint16_t n,
                                         engine::Assets<engine::Image>& images) {
    // Upper-cased on the stack: pictures are asked for by name every frame.
    std::array<char, 64> buf;
    // Declared out here because key_name may point into it until the lookup is done.
    std::string longer;
    std::string_view key_name;
    if (name.size() <= buf.size()) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            buf[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
        key_name = std::string_view(buf.data(), name.size());
    } else {
        longer = upper(name);
        key_name = longer;
    }
    const auto found = names.find(key_name);
    if (found == names.end()) return std::nullopt;
    // Keyed by the final binding, not by name and n: a name at binding 10 with n = 2 and another
    // at binding 12 with n = 0 share one cached picture.
    const auto key = std::pair{found->second.first, std::uint16_t(found->second.second + n)};
    if (const auto cached = frames.find(key); cached != frames.end()) return cached->second;
    std::optional<UiImage> made;
    const auto& [model, bytes] = files[key.first];
    // n comes from the caller and can run past the model's bindings, so the sum is checked before
    // it is used as an index.
    if (key.second < model.bindings.size() && model.bindings[key.second].is_textured()) {
        auto decoded = formats::texture::decode(bytes, model.bindings[key.second]);
        if (decoded) {
            engine::Image img;
            img.width = decoded->width;
            img.height = decoded->height;
            img.format = engine::ImageFormat::Rgba8Srgb;
            img.data = std::move(decoded->pixels);
            img.sampler.linear = true;
            img.sampler.mipmaps = true;
            img.sampler.repeat = false;
            made = UiImage{images.add(std::move(img)), glm::vec2(float(decoded->width), float(decoded->height))};
        }
    }
    // A failure is stored too, as an empty optional, so a broken picture asked for every frame is
    // tried once and not decoded again.
    frames.emplace(key, made);
    return made;
}

// Each slot needs its .fnt file and a picture of the same name. When either fails, the slot stays
// empty and the loop goes on, so users of the fonts must expect empty slots.
GameFonts load_fonts(const install::GameInstall& install, UiTextures& ui, engine::Assets<engine::Image>& images) {
    GameFonts fonts;
    for (std::size_t slot = 0; slot < kFontSlots; ++slot) {
        const FontSlot& s = kSlots[slot];
        auto why = [&](const std::string& reason) {
            engine::log::info("font", "font {} not loaded ({}); the engine's own font stands in for it", s.name,
                              reason);
        };
        auto bytes = install.read(fmt::format("FONTS/{}.fnt", s.name));
        if (!bytes) {
            why(bytes.error().text());
            continue;
        }
        auto parsed = formats::FontFile::parse(*bytes);
        if (!parsed) {
            why(parsed.error().text());
            continue;
        }
        auto texture = ui.get(s.name, images);
        if (!texture) {
            why("no texture of that name");
            continue;
        }
        // One glyph outside the picture rejects the whole font. On a picture 128 wide, a glyph at
        // x 120 with width 10 would end at 130 and fails. The vertical extent is the font's
        // icon_width for each glyph.
        bool fits = true;
        for (const formats::Glyph& g : parsed->glyphs)
            fits = fits && float(g.extra[0]) + float(g.width) <= texture->size.x &&
                   float(g.extra[1]) + float(parsed->icon_width) <= texture->size.y;
        if (!fits) {
            why("glyphs fall outside its texture");
            continue;
        }
        fonts.fonts[slot] = LoadedFont{std::move(*parsed), std::move(*texture), s.space};
    }
    // These are extras, so a missing one is left out without a log line.
    for (std::string_view name : kAltTextures)
        if (auto t = ui.get(name, images)) fonts.textures.emplace(std::string(name), std::move(*t));
    engine::log::info("font", "{} of {} game fonts loaded", fonts.loaded(), kFontSlots);
    return fonts;
}

// Without a LoadedGame nothing is inserted, and draw() in the front end then returns early for
// want of fonts and pictures.
void load_ui(engine::World& world) {
    const auto* game = world.get_resource<level::LoadedGame>();
    if (!game) return;
    auto& images = world.resource_mut<engine::Assets<engine::Image>>();
    UiTextures ui = UiTextures::load(game->install, UI_FOLDERS);
    GameFonts fonts = load_fonts(game->install, ui, images);
    // Glyphs are cut from the fonts' pictures on the GPU alone: their pixels
    // go once uploaded.
    auto& once = world.init_resource<engine::UploadOnce>();
    // The image ids are collected while fonts is still whole, since it is moved into the world
    // below.
    for (const auto& f : fonts.fonts)
        if (f) once.add(f->image.image.id());
    for (const auto& [name, t] : fonts.textures) once.add(t.image.id());
    world.insert_resource(std::move(ui));
    world.insert_resource(std::move(fonts));
}

}  // namespace wux::font
