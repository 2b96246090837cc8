// The class table and the loaders that read a model folder into a CharacterData.
#include <algorithm>

#include <fmt/format.h>

#include "game/character/character.hpp"
#include "game/cheats/cheats.hpp"

namespace wux::character {
namespace {

// Turns the model folders of an install into CharacterData, and lists which player and monster
// folders the install has. Both loaders get objects and textures through read_model and their
// skeleton from the folder's ANIM.PS2. A player's clips come from a second file that two classes
// can share, while a monster's skeleton and clips are the same tree. A failed read or parse ends
// the load early with an error string that carries the path. The listing functions only look at
// the paths in install.files and open nothing.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string to_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool equal_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

// The parts are views into `path`, so its characters must outlive them. Empty parts are kept:
// "a//b" gives "a", "" and "b", and an empty path gives one empty part, so the result is never
// empty.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return parts;
        path.remove_prefix(slash + 1);
    }
}

// Sorting comes first because std::unique drops only neighbouring equals. Names are compared
// exactly, so two spellings that differ in case both stay.
std::vector<std::string> sorted_once(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The model folder's objects.ngc, parsed, and its textures.ngc, as bytes.
Result<std::pair<formats::ModelFile, std::vector<std::uint8_t>>, std::string> read_model(
    const install::GameInstall& install, const std::string& dir) {
    auto objects = read_file(install, dir + "/objects.ngc");
    if (!objects) return Err(std::move(objects).error());
    auto model = formats::ModelFile::parse(*objects);
    // The parser sees only bytes, so the path is added here; the errors of read_file already have
    // it.
    if (!model) return Err(fmt::format("{}/objects.ngc: {}", dir, model.error().text()));
    auto textures = read_file(install, dir + "/textures.ngc");
    if (!textures) return Err(std::move(textures).error());
    return std::pair{std::move(model).value(), std::move(textures).value()};
}

}  // namespace

// The index matters as well as the match: load_player counts rows from it to find the class whose
// clips are shared. Case is ignored, and the first matching row wins.
std::optional<std::size_t> class_index(std::string_view code) {
    for (std::size_t i = 0; i < CLASSES.size(); ++i) {
        if (equal_ci(CLASSES[i].code, code)) return i;
    }
    return std::nullopt;
}

// Compares the code exactly, unlike class_index. The character build passes the class_code that
// load_player has put in upper case. A code that matches no row gets the right wrist.
std::string_view hand_bone(std::string_view code) {
    for (const ClassRow& row : CLASSES) {
        if (row.code == code) return row.hand;
    }
    return "R_WRIST";
}

// Only the first tree of the file is kept, moved out of the parsed file. The errors name no path,
// since only bytes come in; callers add it.
Result<formats::Atree, std::string> first_atree(Bytes bytes) {
    auto file = formats::AnimFile::parse(bytes);
    if (!file) return Err(file.error().text());
    if (file->trees.empty()) return Err(std::string("no skeleton"));
    return std::move(file->trees.front());
}

Result<std::vector<std::uint8_t>, std::string> read_file(const install::GameInstall& install, std::string path) {
    auto bytes = install.read(path);
    if (!bytes) return Err(prefix_error(path, bytes.error().text()));
    return std::move(bytes).value();
}

std::string prefix_error(std::string_view path, std::string error) { return fmt::format("{}: {}", path, error); }

Result<CharacterData, std::string> load_player(const install::GameInstall& install, std::string_view class_code,
                                               std::string_view variant) {
    // The folder comes from the variant by way of model_folder, while the name and colour code
    // below are made from the variant as it was given.
    const std::string dir = fmt::format("PLAYERS/{}/{}", class_code, cheats::model_folder(variant));
    auto model = read_model(install, dir);
    if (!model) return Err(std::move(model).error());

    auto anim = read_file(install, dir + "/ANIM.PS2");
    if (!anim) return Err(std::move(anim).error());
    auto skeleton = first_atree(*anim);
    if (!skeleton) return Err(fmt::format("{}/ANIM.PS2: {}", dir, skeleton.error()));

    // The alternate classes play the clips of the class eight rows above.
    const std::optional<std::size_t> row = class_index(class_code);
    // Row 9, for instance, plays the clips of row 1. Rows 0 to 7, rows from 16 on and codes not in
    // the table use their own code in upper case.
    const std::string clip_class =
        row && *row >= 8 && *row < 16 ? std::string(CLASSES[*row - 8].code) : to_upper(class_code);
    const std::string clip_path = fmt::format("PLAYERS/{}/ANIM/ANIM.PS2", clip_class);
    auto clip_bytes = read_file(install, clip_path);
    if (!clip_bytes) return Err(std::move(clip_bytes).error());
    auto clips = first_atree(*clip_bytes);
    if (!clips) return Err(prefix_error(clip_path, std::move(clips).error()));
    // Without keys or without actions there is nothing to play.
    if (!clips->clips || clips->actions.empty()) return Err(fmt::format("{} has no animation clips", clip_path));

    CharacterData data;
    data.name = fmt::format("{}/{}", class_code, variant);
    data.class_code = to_upper(class_code);
    // At most the first three letters: "red2" would give "RED", and a shorter variant is used
    // whole. The build puts this code into the name of the weapon object it looks for.
    data.color_code = to_upper(variant.substr(0, std::min<std::size_t>(3, variant.size())));
    data.skeleton = std::move(skeleton).value();
    data.model = std::move(model->first);
    data.textures = std::move(model->second);
    // Held by shared pointer so that the model built from this data and the animators of its
    // copies use one clip tree.
    data.clips = std::make_shared<const formats::Atree>(std::move(clips).value());
    return data;
}

Result<CharacterData, std::string> load_monster(const install::GameInstall& install, std::string_view name) {
    const std::string dir = fmt::format("MONSTERS/{}", name);
    auto model = read_model(install, dir);
    if (!model) return Err(std::move(model).error());

    auto anim = read_file(install, dir + "/ANIM.PS2");
    if (!anim) return Err(std::move(anim).error());
    auto file = formats::AnimFile::parse(*anim);
    if (!file) return Err(fmt::format("{}/ANIM.PS2: {}", dir, file.error().text()));
    std::vector<formats::Atree>& trees = file->trees;
    if (trees.empty()) return Err(fmt::format("{}/ANIM.PS2 has no atrees", dir));

    // Its own name first, then the name with a 1 (GOLEM1 for golem), then the
    // tree with the most actions (the last of equals).
    const std::string wanted = to_upper(name);
    auto named = [&](const std::string& n) {
        return std::find_if(trees.begin(), trees.end(), [&](const formats::Atree& t) { return t.name == n; });
    };
    auto chosen = named(wanted);
    if (chosen == trees.end()) chosen = named(wanted + "1");
    if (chosen == trees.end()) {
        // Starting from the first tree is possible because an empty list was turned away above.
        // With action counts 3, 5, 5 the >= moves the choice to the second tree and then to the
        // third.
        chosen = trees.begin();
        for (auto t = trees.begin(); t != trees.end(); ++t) {
            if (t->actions.size() >= chosen->actions.size()) chosen = t;
        }
    }

    CharacterData data;
    // The name and the skeleton are taken from the chosen tree before the clips move it away, so
    // these three lines must keep their order. class_code stays unset, which leaves a monster
    // without a hand in the build.
    data.name = fmt::format("{} ({})", name, chosen->name);
    data.skeleton = *chosen;
    data.clips = std::make_shared<const formats::Atree>(std::move(*chosen));
    data.model = std::move(model->first);
    data.textures = std::move(model->second);
    return data;
}

std::vector<std::string> player_classes(const install::GameInstall& install) {
    std::vector<std::string> out;
    for (const std::string& path : install.files) {
        const auto parts = split(path);
        // The size test comes first, as it guards the indexing after it. The class is the second
        // part of a path such as PLAYERS/X/ANIM/ANIM.PS2.
        if (parts.size() >= 4 && equal_ci(parts[0], "PLAYERS") && equal_ci(parts[2], "ANIM") &&
            equal_ci(parts[3], "ANIM.PS2")) {
            out.emplace_back(parts[1]);
        }
    }
    return sorted_once(std::move(out));
}

std::vector<std::string> monster_names(const install::GameInstall& install) {
    std::vector<std::string> out;
    for (const std::string& path : install.files) {
        const auto parts = split(path);
        // Exactly three parts, so only an ANIM.PS2 directly in a monster's folder counts. Folders
        // whose names end in AUX are left out.
        if (parts.size() == 3 && equal_ci(parts[0], "MONSTERS") && equal_ci(parts[2], "ANIM.PS2") &&
            !parts[1].ends_with("AUX")) {
            out.emplace_back(parts[1]);
        }
    }
    return sorted_once(std::move(out));
}

}  // namespace wux::character
