// The shop's data, read once at start-up: the goods of the shop file, the
// texture names of the two shop model folders, the classes' statistics, the
// levels' tally marks and the text table of the rank titles.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/chunk.hpp"
#include "formats/models/model.hpp"
#include "game/shop/shop.hpp"
#include "install/install.hpp"

namespace wux::shop {

// Each code names a statistics file, PDATA/{code}.WAD, and is the key of that class in
// class_stats.
const std::array<std::string_view, kClasses> CLASS_CODES = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI",
                                                            "SOR", "JES", "MIN", "FAL", "JAC", "TIG",
                                                            "OGR", "UNI", "MED", "HYE", "SUM"};

namespace {

constexpr std::array<std::string_view, 2> kModelFolders = {"SELECT", "INVENTORY"};

// Reads four bytes, lowest first, whatever the machine's own order: 2C 01 00 00 gives 300. There
// is no bounds check here, so callers must first make sure that the record reaches at + 3.
std::uint32_t u32_at(Bytes b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::int32_t i32_at(Bytes b, std::size_t at) { return std::int32_t(u32_at(b, at)); }
float f32_at(Bytes b, std::size_t at) {
    const std::uint32_t u = u32_at(b, at);
    // Copying the bits keeps the stored float exactly; a cast would convert the integer's value
    // instead.
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The file's bytes are moved into the caller's `keep` before parsing, because the records refer to
// them after this function returns. The caller must finish with the records before it reuses that
// buffer. An unreadable or unparsable file gives none.
std::optional<formats::Records> chunk_records(const install::GameInstall& install, std::string_view path,
                                              std::string_view tag, std::size_t size, std::vector<std::uint8_t>& keep) {
    auto bytes = install.read(path);
    if (!bytes) return std::nullopt;
    keep = std::move(*bytes);
    auto file = formats::ChunkFile::parse(keep);
    if (!file) return std::nullopt;
    return file->records(tag, size);
}

}  // namespace

// Ends at the first zero byte or at the end of the field, so a name that fills its field needs no
// terminator. Bytes from 0x80 up are taken as Latin-1 and become two UTF-8 bytes: E9 gives C3 A9.
std::string cstr(Bytes field) {
    std::string out;
    for (std::uint8_t b : field) {
        if (b == 0) break;
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::vector<ShopItem> parse_items(const formats::Records& records) {
    std::vector<ShopItem> items;
    for (Bytes r : records) {
        // The size test guards the fixed offsets below, the last of which reads bytes 76 to 79. A
        // short record ends the list, and the items before it are kept.
        if (r.size() < kItemRecord) break;
        ShopItem item{cstr(r.subspan(0, 32)), cstr(r.subspan(32, 32)), f32_at(r, 64),
                      u32_at(r, 68),          i32_at(r, 72),           i32_at(r, 76)};
        // No shop gives gold for a purchase or takes health for a healing
        // draught: a negative price or amount counts as nothing.
        if (item.price < 0 || item.amount < 0) {
            engine::log::warn("shop", "{}: item {} ({:?}) has price {} and amount {}; the negative ones count as 0",
                              kShopFile, items.size(), item.name, item.price, item.amount);
            item.price = std::max(item.price, 0);
            item.amount = std::max(item.amount, 0);
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The key is "level" joined to the name stored at bytes 8 to 23, so a stored "A1" gives "levela1".
// The three marks are the signed numbers at 224, 228 and 232.
std::vector<std::pair<std::string, Marks>> parse_marks(const formats::Records& records) {
    std::vector<std::pair<std::string, Marks>> out;
    for (Bytes r : records) {
        if (r.size() < kLevelRecord) break;
        // Keys are kept in lower case, as they are looked up: a level name
        // stored in capitals still finds its marks.
        out.emplace_back(ascii_lower("level" + cstr(r.subspan(8, 16))),
                         Marks{i32_at(r, 224), i32_at(r, 228), i32_at(r, 232)});
    }
    return out;
}

// Each source is optional: one that fails to load leaves its part of the data empty or incomplete,
// and the rest still loads.
ShopData ShopData::load(const install::GameInstall& install) {
    ShopData data;
    // One buffer serves the shop file and every level file in turn. That works because the parse
    // functions copy names and numbers out before the next read replaces the bytes.
    std::vector<std::uint8_t> bytes;
    if (auto records = chunk_records(install, kShopFile, "ITEM", kItemRecord, bytes))
        data.items = parse_items(*records);
    if (data.items.empty()) engine::log::warn("shop", "SHPDATA/SHOP.WAD didn't load: the shop has nothing for sale");

    for (std::string_view folder : kModelFolders) {
        auto file = install.read(fmt::format("{}/objects.ngc", folder));
        if (!file) continue;
        auto model = formats::ModelFile::parse(*file);
        if (!model) continue;
        // Names from both folders go into one set in upper case, so a lookup must use upper case
        // too.
        for (const auto& t : model->texture_names) data.model_textures.insert(ascii_upper(t.name));
    }

    for (std::string_view code : CLASS_CODES) {
        auto file = install.read(fmt::format("PDATA/{}.WAD", code));
        if (!file) continue;
        auto parsed = formats::PlayerStats::parse(*file);
        // Two tests are needed: the parse may fail, or succeed and still hold no statistics.
        if (parsed && *parsed) data.class_stats.emplace(std::string(code), **parsed);
    }

    for (const std::string& path : install.files) {
        // Only the comparison uses capitals; the file is read by its path as listed.
        const std::string up = ascii_upper(path);
        if (up.size() < 6 || !up.starts_with("WDATA/") || !up.ends_with(".WAD")) continue;
        auto records = chunk_records(install, path, "LEVL", kLevelRecord, bytes);
        if (!records) continue;
        // When two files give the same level name, the one listed later replaces the marks.
        for (auto& [key, marks] : parse_marks(*records)) data.marks[key] = marks;
    }

    if (auto file = install.read("TEXT/ENGLISH.ROM")) {
        auto rom = formats::TextRom::parse(*file);
        if (rom) data.text = std::move(*rom);
    }
    engine::log::info("shop", "the shop: {} items, {} classes, {} levels' marks", data.items.size(),
                      data.class_stats.size(), data.marks.size());
    return data;
}

}  // namespace wux::shop
