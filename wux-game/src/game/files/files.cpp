/*
 * Writes and reads small files whole, renames unreadable ones out of the way, and parses short
 * text values. Writing and reading each have one function that does the work and reports a reason,
 * and a thinner one that reduces that result to a message or to nothing. After a failed read, the
 * missing flag tells a caller whether there is a file to pass to keep_aside.
 */
#include "game/files/files.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "formats/ron/utf8.hpp"

namespace wux::files {
namespace fs = std::filesystem;

std::optional<std::string> write_whole(const fs::path& path, std::string_view contents) {
    auto failed = write_whole_or_why(path, contents);
    if (!failed) return std::nullopt;
    return fmt::format("{}: {}", failed->at.string(), failed->reason);
}

std::optional<WriteFailure> write_whole_or_why(const fs::path& path, std::string_view contents) {
    fs::path dir = path.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return WriteFailure{dir, ec.message()};
    }
    fs::path tmp = path;
    // Appending to the full path keeps the temporary file in the target's folder, so the rename
    // stays within one folder; the process id keeps two running programs from sharing it.
    tmp += fmt::format(".tmp{}", ::getpid());
    auto fail = [&](const fs::path& shown) {
        // The message is taken first, since removing the temporary file may change errno.
        std::string why = std::strerror(errno);
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return WriteFailure{shown, std::move(why)};
    };
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(path);
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            return fail(path);
        }
        // One write may accept fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        left -= std::size_t(n);
    }
    bool synced = ::fsync(fd) == 0;
    // The close may overwrite errno, so fsync's error is kept and put back below; if only the
    // close failed, its own error stands.
    int e = errno;
    bool closed = ::close(fd) == 0;
    if (!synced) errno = e;
    if (!synced || !closed) return fail(path);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail(path);
    return std::nullopt;
}

std::optional<std::string> read_text(const fs::path& path, std::uintmax_t max_bytes) {
    auto r = read_text_or_why(path, max_bytes);
    if (!r) return std::nullopt;
    return std::move(*r);
}

namespace {

std::string mib(std::uintmax_t bytes) {
    // Only exact multiples are shortened: 17825792 gives "17 MiB", while one byte over 16 MiB
    // stays "16777217 bytes" and cannot read like the limit itself.
    if (bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
    return fmt::format("{} bytes", bytes);
}

}  // namespace

Result<std::string, ReadFailure> read_text_or_why(const fs::path& path, std::uintmax_t max_bytes) {
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link gets past this test and is
    // reported as present but unreadable.
    if (!fs::exists(fs::symlink_status(path, ec))) return Err(ReadFailure{true, "there is no such file"});
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) return Err(ReadFailure{false, "it is a link to nothing"});
    if (!fs::is_regular_file(status)) return Err(ReadFailure{false, "it is not a regular file"});
    auto size = fs::file_size(path, ec);
    if (ec) return Err(ReadFailure{false, ec.message()});
    if (size > max_bytes)
        return Err(ReadFailure{
            false, fmt::format("it is {}, more than the {} such a file may hold", mib(size), mib(max_bytes))});
    std::ifstream in(path, std::ios::binary);
    if (!in) return Err(ReadFailure{false, "it could not be opened"});
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Err(ReadFailure{false, "it could not be read"});
    return s;
}

Result<fs::path, std::string> keep_aside(const fs::path& path) {
    std::error_code ec;
    fs::path aside = path;
    aside += ".unreadable";
    // Tries ".unreadable", then ".unreadable.1", ".unreadable.2" and so on. A dangling link counts
    // as taken too, because the rename would replace it.
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = path;
        aside += fmt::format(".unreadable.{}", n);
    }
    fs::rename(path, aside, ec);
    if (ec) return Err(fmt::format("{}: {}", path.string(), ec.message()));
    return aside;
}

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<float> parse_f32(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // from_chars would accept a minus of its own, so "+-1" has to be refused here.
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    float v = 0.0f;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Stopping short of the end is a failure: "1.5x" gives nothing, not 1.5.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return negative ? -v : v;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

bool env_on(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return false;
    std::string_view s(v);
    return !s.empty() && s != "0" && wux::valid_utf8(s);
}

}  // namespace wux::files
