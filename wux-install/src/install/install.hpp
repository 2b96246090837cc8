#pragma once
// The user's game copy, opened: a plain or RVZ disc image, or a folder the disc
// was extracted into. Every game file is read through `GameInstall::read` by its
// path relative to the data root ("levels/A1/objects.ngc", any ASCII case).
//
//   auto game = GameInstall::locate(path_the_user_gave);
//   if (!game) show(game.error().text());
//   auto bytes = game->read("LEVELS/levelA1/WORLDS.PS2");
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "formats/disc/disc.hpp"
#include "formats/result.hpp"

namespace wux::install {

// The game's name as the user sees it in texts.
inline constexpr std::string_view kGameName = "Quillmar: Emberwake";

// No game file is larger than the disc that holds it (a GameCube disc's
// bytes): a larger file in an extracted folder is refused before it is read.
inline constexpr std::uint64_t kMostFileBytes = 1459978240;

// The game IDs the system was tested against (a build setting).
const std::vector<std::string>& verified_ids();

// A file-system path as shown to the user (names that are not UTF-8 are shown lossily).
std::string display(const std::filesystem::path& path);

struct InstallError {
    enum class Kind : std::uint8_t {
        NoSuchPath,
        UnsupportedImage,
        NotTheGame,
        NoGameData,
        DiscRead,
        Io,
        NotInGame,
        TooLarge
    };
    Kind kind = Kind::NoSuchPath;
    std::filesystem::path path{};  // NoSuchPath, UnsupportedImage, NotTheGame, NoGameData
    // UnsupportedImage: what the image is, article first ("a WIA image", "an RVZ
    // image with Lzma compression"); NotTheGame: the reason; Io: the system's
    // message; NotInGame, TooLarge: the game path as it was asked for.
    std::string detail{};
    std::uint64_t size = 0;    // TooLarge: the file's size in bytes
    std::string supported{};   // UnsupportedImage: what is read instead ("Zstandard is"), or empty
    formats::FstError disc{};  // DiscRead

    std::string text() const;

    static InstallError no_such_path(std::filesystem::path p) {
        return {.kind = Kind::NoSuchPath, .path = std::move(p)};
    }
    static InstallError unsupported_image(std::filesystem::path p, std::string what, std::string supported = {}) {
        return {.kind = Kind::UnsupportedImage,
                .path = std::move(p),
                .detail = std::move(what),
                .supported = std::move(supported)};
    }
    static InstallError not_the_game(std::filesystem::path p, std::string reason) {
        return {.kind = Kind::NotTheGame, .path = std::move(p), .detail = std::move(reason)};
    }
    static InstallError no_game_data(std::filesystem::path p) {
        return {.kind = Kind::NoGameData, .path = std::move(p)};
    }
    static InstallError disc_read(formats::FstError e) { return {.kind = Kind::DiscRead, .disc = std::move(e)}; }
    static InstallError io(std::string message) { return {.kind = Kind::Io, .detail = std::move(message)}; }
    static InstallError not_in_game(std::string name) { return {.kind = Kind::NotInGame, .detail = std::move(name)}; }
    static InstallError too_large(std::string name, std::uint64_t size) {
        return {.kind = Kind::TooLarge, .detail = std::move(name), .size = size};
    }
};

// What a boot header says about the copy.
struct Identity {
    std::string id;
    std::string title;
    std::uint8_t revision = 0;
    std::optional<std::string> warning;  // set when the copy is not the verified release
};

// Lower-cased (ASCII) relative path of every regular file under a data root to its file-system path.
using FolderIndex = std::unordered_map<std::string, std::filesystem::path>;

// Where the files come from.
struct ImageSource {
    // Reads share the disc: it reads at positions and keeps RVZ groups in a
    // cache of its own, whose lock covers only the cache.
    std::unique_ptr<const formats::Disc> disc;
    formats::ImageKind kind = formats::ImageKind::GameCube;
    std::string prefix;  // what precedes every data-root path on the disc ("" or ending in "/")
};
struct FolderSource {
    FolderIndex index;
};
using Source = std::variant<ImageSource, FolderSource>;

class GameInstall {
public:
    std::filesystem::path path;       // as the user gave it
    std::vector<std::string> levels;  // level names, sorted by byte value, each once
    std::vector<std::string> files;   // data-root paths as stored (folder: sorted; disc: table order)
    std::optional<std::string> id;
    std::optional<std::string> title;
    std::optional<std::string> warning;
    // A disc image shorter than its header and file table say: what it holds
    // against what they give.
    std::optional<std::string> truncated;
    std::optional<std::uint8_t> revision;
    Source source = FolderSource{};

    // Any path the user gives: a folder, a main.dol or boot.bin inside an
    // extracted disc, or an image file.
    static Result<GameInstall, InstallError> locate(const std::filesystem::path& path);
    // `dir` is searched; `given` is the path the user gave, named in errors.
    static Result<GameInstall, InstallError> from_directory(const std::filesystem::path& dir,
                                                            const std::filesystem::path& given);
    static Result<GameInstall, InstallError> from_disc(const std::filesystem::path& path);

    // A game file's whole bytes by its data-root path. Names are looked up, never
    // joined onto a folder: no leading "/", no "." or ".." and no "\" are
    // interpreted, so such names find nothing. Safe to call from several threads.
    Result<std::vector<std::uint8_t>, InstallError> read(std::string_view name) const;
    // As `read` into `out`, whose memory is used again: a caller reading many
    // files of similar size through one buffer does not have fresh memory
    // mapped and cleared for each. On failure `out` holds nothing of use.
    Result<Ok, InstallError> read_into(std::string_view name, std::vector<std::uint8_t>& out) const;
    // Several game files at once, each result as `read` gives it, in the order
    // of `names`. From an RVZ image the groups under them are decoded on
    // several cores at once (see formats::Parallel).
    std::vector<Result<std::vector<std::uint8_t>, InstallError>> read_many(
        std::span<const std::string> names, const formats::Parallel& parallel = {}) const;

    // "extracted folder", "RVZ disc image" or "disc image".
    std::string_view source_kind() const;
};

Identity identify(const formats::DiscHeader& header);

// The NAME of every path "levels/NAME/objects.ngc" (ASCII case ignored in the
// fixed parts), in list order.
std::vector<std::string> levels_in(const std::vector<std::string>& paths);

// Adds every regular file below `dir` to `index` and `files` (relative paths
// under `prefix`, "/"-separated), skipping hidden names and symbolic links.
// Returns the first file-system error (then the index is incomplete).
std::error_code index_dir(const std::filesystem::path& dir, const std::string& prefix, FolderIndex& index,
                          std::vector<std::string>& files);

// The first entry of `dir` whose name equals `name` ignoring ASCII case.
std::optional<std::filesystem::path> child_ci(const std::filesystem::path& dir, std::string_view name);

// The folder (with its trailing "/", or "") under which a disc keeps the data
// root: found from the first levels/NAME/objects.ngc-like path. None when the
// disc holds no level.
std::optional<std::string> data_root_prefix(const std::vector<std::string>& disc_paths);

}  // namespace wux::install
