/*
 * Turns a path given by the user into an opened game copy and reads game files out of it. Locating
 * picks a folder search or a disc open from what the path is on disk and from its extension. Both
 * end in a list of data-root paths, the level names drawn from that list, and a source variant
 * holding a lower-cased file index or the disc with its prefix. Reads branch on that variant, so
 * callers pass the same relative names for either. Failures travel as InstallError values, whose
 * text is built on request. An untested game ID or revision leads to a warning, not a refusal.
 */
#include "install/install.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "formats/bytes.hpp"
#include "formats/disc/fst.hpp"
#include "formats/stream.hpp"

#ifndef WUX_VERIFIED_GAME_ID
#error "WUX_VERIFIED_GAME_ID is set by the build"
#endif

namespace wux::install {
namespace fs = std::filesystem;

namespace {

// Views the native string as raw bytes, which needs a platform whose native paths are made of
// char, as on POSIX.
std::string lossy(const std::string& native) {
    return utf8_lossy(Bytes(reinterpret_cast<const std::uint8_t*>(native.data()), native.size()));
}

// The folder holding `p`, worked out on its absolute form so that a relative
// path still has the ancestors it has on disk. None at the root.
std::optional<fs::path> parent_folder(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    // Normalising works on the text alone and asks nothing of the disk, so links are not resolved.
    // In a working folder /x/sys, "main.dol" becomes /x/sys/main.dol and its parent /x/sys; the
    // bare relative path would have an empty parent.
    abs = abs.lexically_normal();
    if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();  // "a/b/" is "a/b"
    fs::path up = abs.parent_path();
    // The parent of "/" is "/" again, so equality marks the root and ends a climb made by repeated
    // calls.
    if (up.empty() || up == abs) return std::nullopt;
    return up;
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);  // follows links
}

// Follows links like the folder check, and a path whose status can't be had counts as not regular.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// A folder's boot header, when one of the usual places holds a readable one.
std::optional<formats::DiscHeader> folder_header(const fs::path& dir, const fs::path& root) {
    // Covers a data root given directly: for x/files the header lies in x/sys/boot.bin, which is
    // reached through the root's parent and not through dir.
    const fs::path root_parent = parent_folder(root).value_or(dir);
    for (const fs::path& base : {dir, root_parent}) {
        for (const fs::path& at : {base / "sys" / "boot.bin", base / "boot.bin"}) {
            if (!is_regular(at)) continue;
            auto file = formats::FileSource::open(at);
            // The first regular file found decides. If it can't be opened or parsed, the copy goes
            // without a header and the remaining places are not tried.
            if (!file) return std::nullopt;
            auto header = formats::DiscHeader::read_from(**file);
            if (!header) return std::nullopt;
            return std::move(*header);
        }
    }
    return std::nullopt;
}

// Equal names must be neighbours before std::unique can drop them, hence the sort first: "Z",
// "A1", "A1" ends as "A1", "Z".
void sort_unique(std::vector<std::string>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// A disc read as the install reports it: a missing file is named as the caller asked for it.
InstallError from_disc_error(formats::FstError e, std::string_view name) {
    // The disc was asked for the name with its prefix in front; the error takes the bare name
    // instead, so image and folder sources word a missing file alike.
    if (e.kind == formats::FstError::Kind::NotFound) return InstallError::not_in_game(std::string(name));
    return InstallError::disc_read(std::move(e));
}

Result<std::vector<std::uint8_t>, InstallError> from_disc_read(Result<std::vector<std::uint8_t>, formats::FstError> r,
                                                               std::string_view name) {
    if (r) return std::move(*r);
    return Err(from_disc_error(std::move(r.error()), name));
}

// What a path that is neither a regular file nor a folder is, for the refusal.
std::string_view special_kind(fs::file_type t) {
    switch (t) {
        case fs::file_type::fifo: return "a named pipe";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block: return "a block device";
        case fs::file_type::character: return "a character device";
        default: return "a special file";
    }
}

// Fills the identity fields together. An install without a header skips this call, and its id,
// title and revision stay empty.
void set_identity(GameInstall& g, const formats::DiscHeader& header) {
    Identity who = identify(header);
    g.id = std::move(who.id);
    g.title = std::move(who.title);
    g.revision = who.revision;
    g.warning = std::move(who.warning);
}

}  // namespace

const std::vector<std::string>& verified_ids() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language makes this first initialisation run once even with several threads.
    static const std::vector<std::string> ids = {WUX_VERIFIED_GAME_ID};
    return ids;
}

std::string display(const fs::path& path) { return lossy(path.native()); }

std::string InstallError::text() const {
    switch (kind) {
        case Kind::NoSuchPath: return fmt::format("'{}' does not exist", display(path));
        // The detail brings its own article and the supported part its own verb: "an RVZ image
        // with Bzip2 compression" and "Zstandard is" give "... which isn't supported (only
        // Zstandard is)".
        case Kind::UnsupportedImage:
            return fmt::format(
                "'{}' is {}, which isn't supported{}. In Dolphin, right-click the game \u2192 Convert File\u2026 "
                "\u2192 Format: RVZ (Zstandard) or ISO, then point at the new file",
                display(path), detail, supported.empty() ? std::string() : fmt::format(" (only {})", supported));
        case Kind::NotTheGame: return fmt::format("'{}' is not a {} disc image ({})", display(path), kGameName, detail);
        case Kind::NoGameData:
            return fmt::format(
                "couldn't find {} game data in '{}'. Point at the disc image (.iso/.gcm), the extracted disc folder, "
                "or its main.dol",
                kGameName, display(path));
        case Kind::DiscRead: return fmt::format("failed to read the disc image: {}", disc.text());
        case Kind::Io: return fmt::format("io error: {}", detail);
        case Kind::NotInGame: return fmt::format("'{}' is not in the game data", detail);
        case Kind::TooLarge:
            return fmt::format(
                "'{}' is {} bytes, larger than any game file can be (a whole disc holds {}); it is not read", detail,
                size, kMostFileBytes);
    }
    // The switch handles each kind and has no default, so this is reached only with a value
    // outside the enum.
    return {};
}

Identity identify(const formats::DiscHeader& header) {
    Identity who{header.game_id, header.title, header.version, std::nullopt};
    const auto& ids = verified_ids();
    // An unknown ID is reported first and hides the revision: revision 2 of an unknown ID gets the
    // ID warning alone. The revision is looked at once the ID is a verified one.
    if (std::find(ids.begin(), ids.end(), who.id) == ids.end()) {
        who.warning =
            fmt::format("game ID {} hasn't been tested (verified: {}); loading anyway", who.id, fmt::join(ids, ", "));
    } else if (who.revision != 0) {
        who.warning = fmt::format("{} Rev {} hasn't been tested (verified: Rev {}, the first release); loading anyway",
                                  who.id, unsigned(who.revision), 0);
    }
    return who;
}

std::vector<std::string> levels_in(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        const std::size_t a = p.find('/');
        if (a == std::string::npos) continue;
        const std::size_t b = p.find('/', a + 1);
        // Exactly two slashes are required. In "levels/A1/objects.ngc" they are at 6 and 9, so the
        // name is the 2 characters from 7. "levels/A1/x/objects.ngc" has a third and is passed
        // over.
        if (b == std::string::npos || p.find('/', b + 1) != std::string::npos) continue;
        // The name between the slashes may be empty, and repeats are kept; callers that want each
        // level once sort and reduce the list themselves.
        const std::string_view s(p);
        if (ascii_iequal(s.substr(0, a), "levels") && ascii_iequal(s.substr(b + 1), "objects.ngc"))
            out.emplace_back(s.substr(a + 1, b - a - 1));
    }
    return out;
}

std::error_code index_dir(const fs::path& dir, const std::string& prefix, FolderIndex& index,
                          std::vector<std::string>& files) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return ec;
        const fs::directory_entry& entry = *it;
        // The lossy name goes into the list and the key, while the index keeps the entry's real
        // path, so a file whose name is not UTF-8 can still be opened.
        const std::string name = lossy(entry.path().filename().native());
        // Tested before the type, so a hidden folder is skipped with everything below it.
        if (name.starts_with('.')) continue;
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        // The link itself is examined, not its target. A link is then neither a regular file nor a
        // folder and falls through both branches, which keeps the walk inside the root and out of
        // link cycles.
        const fs::file_status st = entry.symlink_status(ec);
        if (ec) return ec;
        if (fs::is_regular_file(st)) {
            // Assignment lets a later file replace an earlier one whose name differs just in case,
            // while the list below keeps both. Which one comes later is up to the directory order.
            index[ascii_lower(rel)] = entry.path();
            files.push_back(rel);
        } else if (fs::is_directory(st)) {
            if (auto e = index_dir(entry.path(), rel, index, files)) return e;
        }
    }
    // A failed increment turns the iterator into the end iterator, which stops the loop, so that
    // error leaves through this return.
    return ec;
}

std::optional<fs::path> child_ci(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        // With both "LEVELS" and "levels" present, the directory order decides which is returned.
        // The entry may be a file, so a caller needing a folder has to check.
        if (ascii_iequal(it->path().filename().native(), name)) return it->path();
    }
    return std::nullopt;
}

std::optional<std::string> data_root_prefix(const std::vector<std::string>& disc_paths) {
    for (const std::string& p : disc_paths) {
        const std::string lower = ascii_lower(p);
        // Looser than the level pattern: how many folders lie between is not checked here.
        if (!lower.ends_with("/objects.ngc")) continue;
        if (lower.starts_with("levels/")) return std::string();
        // The leftmost "/levels/" counts, and its offset is applied to the path as stored, so the
        // prefix keeps its case. "a/b/levels/A1/OBJECTS.NGC" matches at 3 and gives the first 4
        // characters, "a/b/".
        if (auto at = lower.find("/levels/"); at != std::string::npos) return p.substr(0, at + 1);
    }
    return std::nullopt;
}

Result<GameInstall, InstallError> GameInstall::locate(const fs::path& path) {
    std::error_code ec;
    // The status follows links, so a link to an image or a folder is treated as its target.
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return Err(InstallError::no_such_path(path));
    if (fs::is_directory(st)) return from_directory(path, path);

    const std::string ext = ascii_lower(lossy(path.extension().native()));
    if (ext == ".dol" || ext == ".bin") {
        // A file of an extracted disc (sys/main.dol, sys/boot.bin): the disc's
        // folder is one of its nearest ancestors. Such a file is never an image.
        fs::path at = path;
        for (int tries = 0; tries < 3; ++tries) {
            auto up = parent_folder(at);
            if (!up) break;
            at = *up;
            // Only a success ends the climb. Failures of single ancestors are dropped, and the
            // final error names the path the user gave.
            if (auto g = from_directory(at, path)) return g;
        }
        return Err(InstallError::no_game_data(path));
    }
    // Opening a named pipe would wait for a writer forever; a device is no image either.
    if (!fs::is_regular_file(st))
        return Err(InstallError::not_the_game(
            path, fmt::format("it is {}, not a regular file or a folder", special_kind(st.type()))));
    return from_disc(path);
}

Result<GameInstall, InstallError> GameInstall::from_directory(const fs::path& dir, const fs::path& given) {
    std::optional<fs::path> root;
    // The folder itself is tried first, then the deeper places. "Quillmar" and "files" are joined
    // as spelled here; the case of the levels folder alone is ignored.
    for (const fs::path& candidate : {dir, dir / "Quillmar", dir / "files", dir / "files" / "Quillmar"}) {
        auto levels = child_ci(candidate, "levels");
        // A plain file called LEVELS matches by name, so the type check is what sends the search
        // on to the next candidate.
        if (levels && is_folder(*levels)) {
            root = candidate;
            break;
        }
    }
    if (!root) return Err(InstallError::no_game_data(given));

    GameInstall g;
    FolderSource folder;
    // A partly read folder is refused as a whole, since an incomplete index would report existing
    // files as missing.
    if (auto ec = index_dir(*root, "", folder.index, g.files)) return Err(InstallError::io(ec.message()));
    // Directory order varies between systems; sorting makes the list depend on the names alone.
    std::sort(g.files.begin(), g.files.end());
    g.levels = levels_in(g.files);
    sort_unique(g.levels);
    // A levels folder without one objects.ngc in the right place gets this far and is refused
    // here.
    if (g.levels.empty()) return Err(InstallError::no_game_data(given));

    if (auto header = folder_header(dir, *root)) set_identity(g, *header);
    g.path = given;
    g.source = std::move(folder);
    return g;
}

Result<GameInstall, InstallError> GameInstall::from_disc(const fs::path& path) {
    using K = formats::FstError::Kind;
    auto opened = formats::Disc::open(path);
    if (!opened) {
        formats::FstError& e = opened.error();
        // Image formats that can be converted get the advice to do so. Other RVZ failures, such as
        // a damaged file, go on to the general read error below.
        if (e.kind == K::Rvz && e.rvz.kind == formats::RvzError::Kind::Unsupported)
            return Err(
                InstallError::unsupported_image(path, fmt::format("an RVZ image {}", e.rvz.detail), e.rvz.supported));
        if (e.kind == K::Unsupported)
            return Err(InstallError::unsupported_image(path, fmt::format("a {} image", e.detail)));
        if (e.kind == K::Malformed)
            return Err(InstallError::not_the_game(path, fmt::format("no valid GameCube filesystem: {}", e.detail)));
        return Err(InstallError::disc_read(std::move(e)));
    }
    formats::Disc& disc = *opened;

    auto prefix = data_root_prefix(disc.paths());
    if (!prefix) {
        return Err(InstallError::not_the_game(
            path, fmt::format("disc '{}' ({}) has no LEVELS data", disc.header().title, disc.header().game_id)));
    }

    GameInstall g;
    // Keeps the file table's order and cuts the prefix off. With "Quillmar/", 9 characters go and
    // "Quillmar/TEXT/menu.txt" is listed as "TEXT/menu.txt"; a file outside the prefix is left
    // out.
    for (const std::string& p : disc.paths())
        if (p.starts_with(*prefix)) g.files.push_back(p.substr(prefix->size()));
    set_identity(g, disc.header());
    g.levels = levels_in(g.files);
    sort_unique(g.levels);
    g.path = path;
    // A short image is noted, not refused, because files lying wholly before its end can still be
    // read.
    if (disc.length() < disc.needed_length())
        g.truncated = fmt::format(
            "the disc image is truncated: it holds {} bytes, its header and file table give {}; files past its end "
            "can't be read",
            disc.length(), disc.needed_length());
    // Taken before the disc is moved from: the braces on the next line are evaluated left to
    // right, so asking there would come after the move.
    const formats::ImageKind kind = disc.kind();
    g.source = ImageSource{std::make_unique<const formats::Disc>(std::move(disc)), kind, std::move(*prefix)};
    return g;
}

namespace {

// A file of the folder, opened and checked for size.
Result<std::unique_ptr<formats::FileSource>, InstallError> open_in(const FolderSource& folder, std::string_view name) {
    // The key is the lowered name and nothing else is normalised, so "./TEXT/menu.txt" has no
    // entry. The file is opened anew for each read, and one removed since indexing gives an io
    // error.
    auto found = folder.index.find(ascii_lower(name));
    if (found == folder.index.end()) return Err(InstallError::not_in_game(std::string(name)));
    auto file = formats::FileSource::open(found->second);
    if (!file) return Err(InstallError::io(file.error().text()));
    // Checked before a buffer of the file's length is asked for.
    if ((*file)->length() > kMostFileBytes) return Err(InstallError::too_large(std::string(name), (*file)->length()));
    return std::move(*file);
}

}  // namespace

Result<std::vector<std::uint8_t>, InstallError> GameInstall::read(std::string_view name) const {
    if (const auto* folder = std::get_if<FolderSource>(&source)) {
        auto file = open_in(*folder, name);
        if (!file) return Err(std::move(file.error()));
        auto bytes = formats::read_range(**file, 0, (*file)->length());
        if (!bytes) return Err(InstallError::io(bytes.error().text()));
        return std::move(*bytes);
    }
    const auto& image = std::get<ImageSource>(source);
    // The prefix is put in front here, so a name that already carries it is not found.
    return from_disc_read(image.disc->read(image.prefix + std::string(name)), name);
}

Result<Ok, InstallError> GameInstall::read_into(std::string_view name, std::vector<std::uint8_t>& out) const {
    if (const auto* folder = std::get_if<FolderSource>(&source)) {
        auto file = open_in(*folder, name);
        if (!file) return Err(std::move(file.error()));
        if (auto r = formats::read_range_at_into(**file, 0, (*file)->length(), out); !r)
            return Err(InstallError::io(r.error().text()));
        return Ok{};
    }
    const auto& image = std::get<ImageSource>(source);
    if (auto r = image.disc->read_into(image.prefix + std::string(name), out); !r)
        return Err(from_disc_error(std::move(r.error()), name));
    return Ok{};
}

std::vector<Result<std::vector<std::uint8_t>, InstallError>> GameInstall::read_many(
    std::span<const std::string> names, const formats::Parallel& parallel) const {
    std::vector<Result<std::vector<std::uint8_t>, InstallError>> out;
    out.reserve(names.size());
    // Folder files are read one after another, and the parallel setting has no effect on them.
    if (std::holds_alternative<FolderSource>(source)) {
        for (const std::string& name : names) out.push_back(read(name));
        return out;
    }
    const auto& image = std::get<ImageSource>(source);
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) paths.push_back(image.prefix + name);
    auto got = image.disc->read_many(paths, parallel);
    // Results are matched to names by position, which relies on the disc returning one result per
    // path in the order given. Each result is moved out, so file contents are not copied.
    for (std::size_t i = 0; i < names.size(); ++i) out.push_back(from_disc_read(std::move(got[i]), names[i]));
    return out;
}

std::string_view GameInstall::source_kind() const {
    if (std::holds_alternative<FolderSource>(source)) return "extracted folder";
    return std::get<ImageSource>(source).kind == formats::ImageKind::Rvz ? "RVZ disc image" : "disc image";
}

}  // namespace wux::install
