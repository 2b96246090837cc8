#pragma once
// Files the program writes (options.txt, characters.ron, settings.txt) are
// written whole: a temporary file in the same folder, flushed to disk, then
// renamed over the old one, so that a failure leaves the old file intact.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "formats/result.hpp"

namespace wux::files {

// Why a file could not be written: the folder or file that failed and the system's reason.
struct WriteFailure {
    std::filesystem::path at;
    std::string reason;
};

// Creates the file's folder and its missing ancestors first.
std::optional<WriteFailure> write_whole_or_why(const std::filesystem::path& path, std::string_view contents);
// As write_whole_or_why; on failure gives "{path}: {reason}" with the folder's or the file's path.
std::optional<std::string> write_whole(const std::filesystem::path& path, std::string_view contents);

// The most a small text file (options.txt, settings.txt, characters.ron) may hold.
inline constexpr std::uintmax_t kMostTextBytes = 16u << 20;

// The whole file, or nothing when it cannot be read or is larger than max_bytes.
std::optional<std::string> read_text(const std::filesystem::path& path, std::uintmax_t max_bytes = kMostTextBytes);

// Why a file that is there could not be read whole.
struct ReadFailure {
    bool missing = false;  // there is no file: nothing to keep aside
    std::string reason;    // "it is 17 MiB, more than the 16 MiB such a file may hold", the system's reason
};
// As read_text, with the reason when it fails.
Result<std::string, ReadFailure> read_text_or_why(const std::filesystem::path& path,
                                                  std::uintmax_t max_bytes = kMostTextBytes);

// Renames a file that could not be read to name.unreadable, or
// name.unreadable.N when that is taken, so that what it held is not
// overwritten: the new name, or "{path}: {reason}" when the rename failed.
Result<std::filesystem::path, std::string> keep_aside(const std::filesystem::path& path);

// The text without ASCII white space at both ends (the small text files' rule).
std::string_view trim(std::string_view s);

// A decimal number as the standard parser reads it: an optional sign, then
// digits with an optional fraction and exponent, or inf / nan. Nothing else,
// not even white space, may surround it.
std::optional<float> parse_f32(std::string_view s);
// An unsigned decimal number, an optional leading plus sign; none on overflow.
std::optional<std::uint64_t> parse_u64(std::string_view s);

// Whether an environment variable is on: set to valid UTF-8 text that is
// neither empty nor "0".
bool env_on(const char* name);

}  // namespace wux::files
