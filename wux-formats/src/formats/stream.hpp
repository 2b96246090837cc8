#pragma once
// Readable, seekable byte streams of a whole disc: an image file, bytes in
// memory, or a decoder that presents a compressed image as the plain disc.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"

namespace wux::formats {

// A failed read or seek. `text()` is the message alone; the errors that carry
// one put "io error: " in front.
struct IoError {
    enum class Kind { Other, InvalidInput, InvalidData, UnexpectedEof };
    Kind kind = Kind::Other;
    std::string message;
    const std::string& text() const { return message; }
};

struct SeekFrom {
    enum class Base { Start, End, Current };
    Base base = Base::Start;
    std::uint64_t start = 0;  // with Base::Start
    std::int64_t delta = 0;   // with Base::End and Base::Current
    static SeekFrom begin(std::uint64_t pos) { return {Base::Start, pos, 0}; }
    static SeekFrom end(std::int64_t d) { return {Base::End, 0, d}; }
    static SeekFrom current(std::int64_t d) { return {Base::Current, 0, d}; }
};

// The new position of a seek on a stream of `length` bytes now at `pos`; a
// position below 0 is an invalid-input error "seek before start". Positions past
// the end are allowed.
Result<std::uint64_t, IoError> resolve_seek(SeekFrom from, std::uint64_t pos, std::uint64_t length);

// A stretch of a stream: `length` bytes from `offset`.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// A piece of a range's bytes as `DiscSource::visit` hands it over; `at` is where
// the piece lies within its range. A range that cannot be read gets one piece
// with `error` set (and no bytes) and then no more pieces.
struct RangePiece {
    std::size_t range = 0;
    std::uint64_t at = 0;
    Bytes bytes;
    const IoError* error = nullptr;
};
// Takes the pieces of a visit in order; returning false ends the visit.
using PieceSink = std::function<bool(const RangePiece&)>;

// How much a visit may do at once: `threads` threads decode (0: one per core,
// the calling thread among them) and at most `in_flight` decoded blocks are
// held, being decoded or waiting for the sink (0: the source chooses, a few
// per thread within a memory budget).
struct Parallel {
    unsigned threads = 0;
    unsigned in_flight = 0;
    unsigned thread_count() const;
};

class DiscSource {
public:
    virtual ~DiscSource() = default;
    // Copies up to `out.size()` bytes from the current position and moves past
    // them. Returns how many were copied: 0 at or past the end or for an empty
    // buffer, and possibly fewer than asked before the end (loop for a full buffer).
    virtual Result<std::size_t, IoError> read(std::span<std::uint8_t> out) = 0;
    // As `read`, appending up to `max` bytes to `out`. Sources that hold decoded
    // bytes copy them straight in, without zero-filling the space first.
    virtual Result<std::size_t, IoError> append(std::vector<std::uint8_t>& out, std::size_t max);
    // Moves the position; the result is the new position. A failed seek leaves
    // the position where it was.
    virtual Result<std::uint64_t, IoError> seek(SeekFrom from) = 0;
    // The stream's length in bytes, without touching the position.
    virtual std::uint64_t length() const = 0;

    // Fills `out` with the bytes at `offset`, leaving the position alone; a
    // stream that ends first gives an unexpected-end error. Safe to call from
    // several threads at once.
    virtual Result<Ok, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
    // Hands the bytes of every range to `sink`, range after range, front to
    // back, on the calling thread. A range past the end of the stream fails
    // with an unexpected-end error. Sources that decode work ahead on several
    // threads as `parallel` allows; this one reads piece by piece.
    virtual void visit(std::span<const ByteRange> ranges, const PieceSink& sink, const Parallel& parallel) const;
};

// Reads until `out` is full; a stream that ends first gives an unexpected-end error.
Result<Ok, IoError> read_exact(DiscSource& src, std::span<std::uint8_t> out);
// Reads until `out` is full or the stream ends; returns the count read.
Result<std::size_t, IoError> read_up_to(DiscSource& src, std::span<std::uint8_t> out);
// Seeks to `offset` and reads `length` bytes into a new buffer. The buffer grows
// as bytes arrive, so a length that lies about the stream fails on the short read
// without reserving the claimed size first.
Result<std::vector<std::uint8_t>, IoError> read_range(DiscSource& src, std::uint64_t offset, std::uint64_t length);
// As `read_range` through positioned reads (the position stays, several
// threads may read at once). The buffer grows 64 MiB at a time.
Result<std::vector<std::uint8_t>, IoError> read_range_at(const DiscSource& src, std::uint64_t offset,
                                                         std::uint64_t length);
// As `read_range_at` into `out`, whose memory is used again: a buffer that
// already has room for `length` bytes is filled in place (only bytes past its
// old size are cleared first). On failure `out` holds partial bytes.
Result<Ok, IoError> read_range_at_into(const DiscSource& src, std::uint64_t offset, std::uint64_t length,
                                       std::vector<std::uint8_t>& out);

// An image file, read with positioned reads (no file-position state is shared).
class FileSource final : public DiscSource {
public:
    // Only a regular file opens: anything else (a folder, a named pipe, a
    // device) is refused without waiting on it.
    static Result<std::unique_ptr<FileSource>, IoError> open(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override;
    Result<std::uint64_t, IoError> seek(SeekFrom from) override;
    std::uint64_t length() const override { return length_; }
    Result<Ok, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    FileSource(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
    int fd_ = -1;
    std::uint64_t length_ = 0;
    std::uint64_t pos_ = 0;
};

// Bytes held in memory.
class MemorySource final : public DiscSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) override;
    Result<std::uint64_t, IoError> seek(SeekFrom from) override;
    std::uint64_t length() const override { return bytes_.size(); }
    Result<Ok, IoError> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t pos_ = 0;
};

}  // namespace wux::formats
