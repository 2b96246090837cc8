/*
 * Turns the bytes of a file-system table into a lookup by lower-cased path, a list of paths as
 * stored, and the farthest file end, and words the disc layer's errors. Parsing goes over the
 * entries once in table order, keeping the open directories on a stack, and the first bad entry
 * ends it with an error instead of a partial table. Lookups then use only the finished map.
 */
#include "formats/disc/fst.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <cstring>

namespace wux::formats {

std::string DiscError::text() const {
    if (kind == Kind::TooShort) return "disc image too short to contain a boot header";
    return fmt::format("io error: {}", io.text());
}

std::string FstError::text() const {
    switch (kind) {
        case Kind::Io: return fmt::format("io error: {}", io.text());
        case Kind::Header: return header.text();
        case Kind::Rvz: return rvz.text();
        case Kind::Unsupported: return fmt::format("{} disc images aren't supported", detail);
        case Kind::Malformed: return fmt::format("FST is malformed: {}", detail);
        case Kind::NotFound: return fmt::format("no such file on disc: {}", detail);
    }
    return {};
}

Result<Fst, FstError> Fst::parse(Bytes data) {
    if (data.size() < 12 || data[0] != 1) return Err(FstError::malformed("root entry is not a directory"));
    const std::uint64_t n = be32(data, 8);
    // The count is held in 64 bits, so the product cannot wrap. Passing this check also keeps
    // every entry read in the loop within `data`.
    if (n * 12 > data.size()) return Err(FstError::malformed("entry count overruns the table"));
    const Bytes strings = data.subspan(std::size_t(n * 12));
    // A table can nest every entry in the one before it, so the full paths could
    // add up to the square of the table's size; real discs stay far below this.
    constexpr std::uint64_t kMaxPathBytes = std::uint64_t(64) << 20;
    std::uint64_t path_bytes = 0;

    // Open directories always form one chain from the root, so each one's path is
    // a prefix of `cur`; the stack keeps its end index and path length.
    struct Open {
        std::uint64_t end;
        std::size_t len;
    };
    // The root's path length is 0, so top-level names get no leading slash.
    std::vector<Open> stack{{n, 0}};
    std::string cur;
    Fst fst;
    for (std::uint64_t i = 1; i < n; ++i) {
        while (!stack.empty() && stack.back().end <= i) stack.pop_back();
        if (stack.empty()) return Err(FstError::malformed("entry outside the root directory"));
        // Cuts the previous entry's name off again: after "a/b", a sibling in "a" starts from
        // length 1.
        cur.resize(stack.back().len);

        const std::uint8_t* e = data.data() + 12 * i;
        const std::uint32_t name_off = (std::uint32_t(e[1]) << 16) | (std::uint32_t(e[2]) << 8) | e[3];
        if (name_off > strings.size()) return Err(FstError::malformed("name offset past string table"));
        const void* zero =
            name_off < strings.size() ? std::memchr(strings.data() + name_off, 0, strings.size() - name_off) : nullptr;
        // An offset equal to the table's size passes the check above and ends here.
        if (!zero) return Err(FstError::malformed("unterminated name"));
        const std::size_t name_len = std::size_t(static_cast<const std::uint8_t*>(zero) - strings.data()) - name_off;
        const std::string name = utf8_lossy(strings.subspan(name_off, name_len));
        if (!cur.empty()) cur += '/';
        cur += name;

        if (e[0] == 1) {
            // A directory at index 1 with end 4 holds entries 2 and 3, and is popped at 4. The
            // parent field is not read.
            stack.push_back({be32(e + 8), cur.size()});
            continue;
        }
        path_bytes += cur.size();
        if (path_bytes > kMaxPathBytes) return Err(FstError::malformed("file paths are too long"));
        // When paths differ only in ASCII case, the later entry wins here, while `paths_` lists
        // both.
        fst.entries_[ascii_lower(cur)] = FileEntry{be32(e + 4), be32(e + 8)};
        fst.end_ = std::max(fst.end_, std::uint64_t(be32(e + 4)) + be32(e + 8));
        fst.paths_.push_back(cur);
    }
    return fst;
}

std::optional<FileEntry> Fst::get(std::string_view path) const {
    auto it = entries_.find(ascii_lower(path));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

}  // namespace wux::formats
