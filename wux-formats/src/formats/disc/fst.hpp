#pragma once
// The disc's file-system table, and the errors of the disc layer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/disc/rvz.hpp"
#include "formats/stream.hpp"

namespace wux::formats {

// Reading the boot header failed.
struct DiscError {
    enum class Kind { TooShort, Io };
    Kind kind = Kind::TooShort;
    IoError io;  // Kind::Io
    // "disc image too short to contain a boot header" or "io error: {}".
    std::string text() const;
};

struct FstError {
    enum class Kind { Io, Header, Rvz, Unsupported, Malformed, NotFound };
    Kind kind = Kind::Malformed;
    IoError io{};          // Kind::Io
    DiscError header{};    // Kind::Header
    RvzError rvz{};        // Kind::Rvz
    std::string detail{};  // Unsupported: the kind name; Malformed: the reason; NotFound: the path
    // "io error: {}", the DiscError or RvzError text, "{} disc images aren't supported",
    // "FST is malformed: {}", "no such file on disc: {}".
    std::string text() const;

    static FstError from_io(IoError e) { return {.kind = Kind::Io, .io = std::move(e)}; }
    static FstError from_header(DiscError e) { return {.kind = Kind::Header, .header = std::move(e)}; }
    static FstError from_rvz(RvzError e) { return {.kind = Kind::Rvz, .rvz = std::move(e)}; }
    static FstError unsupported(std::string kind_name) {
        return {.kind = Kind::Unsupported, .detail = std::move(kind_name)};
    }
    static FstError malformed(std::string reason) { return {.kind = Kind::Malformed, .detail = std::move(reason)}; }
    static FstError not_found(std::string path) { return {.kind = Kind::NotFound, .detail = std::move(path)}; }
};

struct FileEntry {
    std::uint32_t offset = 0;  // byte offset on the disc
    std::uint32_t size = 0;
    bool operator==(const FileEntry&) const = default;
};

class Fst {
public:
    // Entries of 12 bytes (type, 24-bit name offset, offset or parent, size or
    // end index), the root first, then the string table to the end of `data`.
    static Result<Fst, FstError> parse(Bytes data);

    // Looks a path up ignoring ASCII case; "/" separates folders, no leading "/".
    std::optional<FileEntry> get(std::string_view path) const;
    // Every file's full path in table order, in the case the table stores it.
    const std::vector<std::string>& paths() const { return paths_; }
    // Where the farthest file ends on the disc (0 without files).
    std::uint64_t end() const { return end_; }

private:
    std::vector<std::string> paths_;
    std::uint64_t end_ = 0;
    std::unordered_map<std::string, FileEntry> entries_;  // by lower-cased path
};

}  // namespace wux::formats
