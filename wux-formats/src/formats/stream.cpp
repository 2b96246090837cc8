/*
 * Reads bytes from files and memory through one source interface, in two ways. The streaming calls
 * (read, seek, append) share a position that each of them moves, while the positional calls
 * (read_exact_at, visit) are const and leave it alone. The free functions build full or bounded
 * reads on top of these. A streaming read that returns zero bytes for a non-empty buffer means the
 * end, which the exact reads turn into an UnexpectedEof error.
 */
#include "formats/stream.hpp"

#include "formats/bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace wux::formats {

namespace {

IoError errno_error(int e) { return IoError{IoError::Kind::Other, std::strerror(e)}; }
IoError eof_error() { return IoError{IoError::Kind::UnexpectedEof, "unexpected end of file"}; }

}  // namespace

// Computes the target of a seek without moving anything. Only overflow and positions before the
// start are refused; a target past the end is allowed. From position 10, a delta of -3 gives 7 and
// a delta of -11 is an error.
Result<std::uint64_t, IoError> resolve_seek(SeekFrom from, std::uint64_t pos, std::uint64_t length) {
    if (from.base == SeekFrom::Base::Start) return from.start;
    const std::uint64_t base = from.base == SeekFrom::Base::End ? length : pos;
    if (from.delta >= 0) {
        const std::uint64_t d = std::uint64_t(from.delta);
        if (base > UINT64_MAX - d) return Err(IoError{IoError::Kind::InvalidInput, "seek past the largest position"});
        return base + d;
    }
    // Negate in unsigned arithmetic so that INT64_MIN does not overflow.
    const std::uint64_t back = ~std::uint64_t(from.delta) + 1;
    if (back > base) return Err(IoError{IoError::Kind::InvalidInput, "seek before start"});
    return base - back;
}

unsigned Parallel::thread_count() const {
    if (threads) return threads;
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of one.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Sequential version that ignores the parallel settings. Ranges are delivered in order, in pieces
// of at most 1 MiB: 2.5 MiB arrives as 1, 1 and 0.5 MiB. The buffer is reused, so a piece's bytes
// hold only during the sink call. An empty range that fits yields no piece.
void DiscSource::visit(std::span<const ByteRange> ranges, const PieceSink& sink, const Parallel&) const {
    constexpr std::uint64_t kPiece = 1 << 20;
    std::vector<std::uint8_t> buf;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const ByteRange& range = ranges[r];
        if (!fits(range.offset, range.length, length())) {
            const IoError e = eof_error();
            // A false return from the sink ends the whole visit; a bad range alone is reported and
            // the next one still runs.
            if (!sink(RangePiece{r, 0, {}, &e})) return;
            continue;
        }
        for (std::uint64_t at = 0; at < range.length; at += kPiece) {
            buf.resize(std::size_t(std::min(kPiece, range.length - at)));
            auto got = read_exact_at(range.offset + at, buf);
            if (!got) {
                if (!sink(RangePiece{r, at, {}, &got.error()})) return;
                // Gives up the rest of this range only.
                break;
            }
            if (!sink(RangePiece{r, at, buf, nullptr})) return;
        }
    }
}

Result<std::size_t, IoError> DiscSource::append(std::vector<std::uint8_t>& out, std::size_t max) {
    const std::size_t base = out.size();
    // Grows by the full max to make room for the read, then trims to what arrived. After an error
    // the vector has its old size and contents again.
    out.resize(base + max);
    auto n = read(std::span(out).subspan(base));
    out.resize(base + (n ? *n : 0));
    return n;
}

// Repeats short reads until the buffer is full or the source ends, so a count below out.size()
// means the end was reached. Bytes read before an error are not reported, though the position may
// have moved.
Result<std::size_t, IoError> read_up_to(DiscSource& src, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto n = src.read(out.subspan(done));
        if (!n) return Err(std::move(n.error()));
        if (*n == 0) break;
        done += *n;
    }
    return done;
}

Result<Ok, IoError> read_exact(DiscSource& src, std::span<std::uint8_t> out) {
    auto n = read_up_to(src, out);
    if (!n) return Err(std::move(n.error()));
    if (*n < out.size()) return Err(eof_error());
    return Ok{};
}

Result<std::vector<std::uint8_t>, IoError> read_range(DiscSource& src, std::uint64_t offset, std::uint64_t length) {
    // The seek comes before the range check, so the position moves even when the range is then
    // refused.
    auto pos = src.seek(SeekFrom::begin(offset));
    if (!pos) return Err(std::move(pos.error()));
    if (!fits(offset, length, src.length())) return Err(eof_error());
    // Up to this much is reserved on trust; beyond it the buffer grows as data arrives.
    constexpr std::uint64_t kTrusted = std::uint64_t(64) << 20;
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(std::min(length, kTrusted)));
    while (out.size() < length) {
        const std::uint64_t want = length - out.size();
        auto n = src.append(out, std::size_t(std::min<std::uint64_t>(want, std::size_t(1) << 30)));
        if (!n) return Err(std::move(n.error()));
        // The source ended before the length it reported; without this the loop would never
        // finish.
        if (*n == 0) return Err(eof_error());
    }
    return out;
}

Result<std::vector<std::uint8_t>, IoError> read_range_at(const DiscSource& src, std::uint64_t offset,
                                                         std::uint64_t length) {
    std::vector<std::uint8_t> out;
    if (auto r = read_range_at_into(src, offset, length, out); !r) return Err(std::move(r.error()));
    return out;
}

// Replaces the contents of out and reuses its capacity, which saves allocations when one buffer
// serves many reads. After an error out may hold partial data.
Result<Ok, IoError> read_range_at_into(const DiscSource& src, std::uint64_t offset, std::uint64_t length,
                                       std::vector<std::uint8_t>& out) {
    if (!fits(offset, length, src.length())) return Err(eof_error());
    if (length <= out.capacity()) {
        // Room the buffer already has costs nothing to trust.
        out.resize(std::size_t(length));
        return src.read_exact_at(offset, out);
    }
    constexpr std::uint64_t kStep = std::uint64_t(64) << 20;
    out.clear();
    out.reserve(std::size_t(std::min(length, kStep)));
    while (out.size() < length) {
        const std::size_t at = out.size();
        // Grows one step at a time, so a failed read stops further allocation: 150 MiB is read as
        // 64, 64 and 22.
        out.resize(at + std::size_t(std::min<std::uint64_t>(length - at, kStep)));
        auto r = src.read_exact_at(offset + at, std::span(out).subspan(at));
        if (!r) return Err(std::move(r.error()));
    }
    return Ok{};
}

Result<std::unique_ptr<FileSource>, IoError> FileSource::open(const std::filesystem::path& path) {
    // Non-blocking, so that a named pipe with no writer is refused at once
    // instead of waiting for one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Err(errno_error(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The error is captured before close(), which may overwrite errno.
        IoError e = errno_error(errno);
        ::close(fd);
        return Err(std::move(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return Err(errno_error(EISDIR));
        return Err(IoError{IoError::Kind::InvalidInput, "not a regular file"});
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The length is taken once, at opening; later changes to the file's size do not update it.
    return std::unique_ptr<FileSource>(new FileSource(fd, std::uint64_t(st.st_size)));
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, IoError> FileSource::read(std::span<std::uint8_t> out) {
    // Keeps the position within what a signed 64-bit file offset can hold.
    if (out.empty() || pos_ >= std::uint64_t(INT64_MAX)) return std::size_t(0);
    for (;;) {
        // At most 1 GiB is asked for per call; larger requests come back short and the caller
        // reads on.
        const std::size_t n = std::min<std::size_t>(out.size(), std::size_t(1) << 30);
        const ssize_t got = ::pread(fd_, out.data(), n, off_t(pos_));
        if (got < 0) {
            // A signal interrupted the call before any data was read, so it is simply repeated.
            if (errno == EINTR) continue;
            return Err(errno_error(errno));
        }
        pos_ += std::uint64_t(got);
        return std::size_t(got);
    }
}

// Uses pread with its own offsets, so neither pos_ nor the descriptor's file offset changes.
Result<Ok, IoError> FileSource::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        // The first test catches a sum that wrapped around, the second an offset too large for the
        // system call.
        if (at < offset || at >= std::uint64_t(INT64_MAX)) return Err(eof_error());
        const std::size_t n = std::min<std::size_t>(out.size() - done, std::size_t(1) << 30);
        const ssize_t got = ::pread(fd_, out.data() + done, n, off_t(at));
        if (got < 0) {
            if (errno == EINTR) continue;
            return Err(errno_error(errno));
        }
        // The file ended before the buffer was full.
        if (got == 0) return Err(eof_error());
        done += std::size_t(got);
    }
    return Ok{};
}

Result<std::uint64_t, IoError> FileSource::seek(SeekFrom from) {
    auto p = resolve_seek(from, pos_, length_);
    // A refused seek leaves the position where it was.
    if (p) pos_ = *p;
    return p;
}

Result<std::size_t, IoError> MemorySource::read(std::span<std::uint8_t> out) {
    if (pos_ >= bytes_.size()) return std::size_t(0);
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - pos_);
    // Skipped for zero bytes, as an empty span may have a null pointer, which memcpy does not
    // accept.
    if (n) std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

Result<Ok, IoError> MemorySource::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Checks the whole range before copying, so a refused read leaves out untouched.
    if (!fits(offset, out.size(), bytes_.size())) return Err(eof_error());
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return Ok{};
}

Result<std::uint64_t, IoError> MemorySource::seek(SeekFrom from) {
    // Positions past the end are accepted here too; read() then returns zero bytes.
    auto p = resolve_seek(from, pos_, bytes_.size());
    if (p) pos_ = *p;
    return p;
}

}  // namespace wux::formats
