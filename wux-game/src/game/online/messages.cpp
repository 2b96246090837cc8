/*
 * Turns online messages into bytes and back, and limits how much each machine can make this one
 * read. encode writes sync reports and sync states in a packed form, a six-byte header and raw
 * deflate, and other messages as RON text; decode tries the packed form first and then the text.
 * control_checker reads the same two forms for the network thread, but charges the sender's byte
 * budget and answers with take, drop or close.
 */
#include <chrono>
#include <cstring>
#include <map>

#include <zlib.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/ron/debug.hpp"
#include "formats/ron/ron.hpp"
#include "game/online/session.hpp"

namespace wux::online {

namespace {

// Raw deflate (no header, no trailer) at level 1, appended to `out`.
bool deflate_into(std::vector<std::uint8_t>& out, std::string_view text) {
    // Zeroed so that zlib finds no custom allocators and uses its own. The negative window bits
    // ask for raw deflate, and inflate_raw has to pass the same -15.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    std::uint8_t buf[16384];
    int rc = Z_OK;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        // The whole text is in from the start, so Z_FINISH fits from the first round, and the loop
        // goes on just to empty the buffer until the stream ends.
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_ERROR) break;
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Inflates a raw deflate stream, reading at most `limit` bytes of output;
// `cut` tells whether the stream went on past them.
std::optional<std::string> inflate_raw(std::span<const std::uint8_t> in, std::size_t limit, bool* cut = nullptr) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    std::string out;
    char buf[16384];
    int rc = Z_OK;
    while (out.size() < limit) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        // No more room than the limit leaves: with a limit of 20000, a full first round leaves the
        // second 20000 - 16384 = 3616 bytes. However far the stream would unfold, out stays within
        // the limit.
        const std::size_t room = std::min(sizeof buf, limit - out.size());
        z.avail_out = uInt(room);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, room - z.avail_out);
        if (rc == Z_STREAM_END) break;
        if (room - z.avail_out == 0 && z.avail_in == 0) {
            rc = Z_DATA_ERROR;  // the stream stops before its end
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;
    if (rc == Z_OK && out.size() < limit) return std::nullopt;
    // Z_OK here means the limit stopped the loop before the stream's end was seen. A limit of 0
    // skips the loop and counts as cut.
    if (cut) *cut = rc == Z_OK;
    return out;
}

// The packed form within `limit` bytes of inflated text: none when it is
// not the packed form or does not read; `over` when its text runs past the limit.
std::optional<Message> unpack_within(std::span<const std::uint8_t> payload, std::size_t limit, bool& over) {
    over = false;
    if (payload.size() < kPackHeader || payload[0] != kPackMarker) return std::nullopt;
    const std::uint8_t kind = payload[1];
    if (kind != kPackReport && kind != kPackState) return std::nullopt;
    std::uint32_t tick = 0;
    // Lowest byte first, as pack_sync writes it: 2C 01 00 00 is tick 300.
    for (int i = 0; i < 4; ++i) tick |= std::uint32_t(payload[2 + i]) << (8 * i);
    bool cut = false;
    auto text = inflate_raw(payload.subspan(kPackHeader), std::min(limit, kMaxInflated), &cut);
    // Cut at the format's own limit it arrives cut; cut at the budget it is too much.
    if (text && cut && limit < kMaxInflated) {
        over = true;
        return std::nullopt;
    }
    if (!text || !valid_utf8(*text)) return std::nullopt;
    if (kind == kPackReport) return Message{msg::SyncReport{tick, std::move(*text)}};
    return Message{msg::SyncState{tick, std::move(*text)}};
}

std::optional<Message> read_text(std::span<const std::uint8_t> payload) {
    const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    if (!valid_utf8(text)) return std::nullopt;
    auto m = ron::from_text<Message>(text, ron::Limits{.max_bytes = kMaxInflated, .max_depth = kRonDepth});
    if (!m) return std::nullopt;
    return std::move(*m);
}

}  // namespace

std::vector<std::uint8_t> pack_sync(std::uint8_t kind, std::uint32_t tick, std::string_view text) {
    std::vector<std::uint8_t> out{kPackMarker, kind};
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(tick >> (8 * i)));
    // Emptied on failure: a good result holds at least the six header bytes, so encode can take an
    // empty one for an error.
    if (!deflate_into(out, text)) out.clear();
    engine::log::debug("online", "sync point: {} bytes of text go as {}", text.size(), out.size());
    return out;
}

std::optional<Message> unpack_sync(std::span<const std::uint8_t> payload) {
    bool over = false;
    return unpack_within(payload, kMaxInflated, over);
}

std::optional<Message> decode(std::span<const std::uint8_t> payload) {
    if (auto m = unpack_sync(payload)) return m;
    return read_text(payload);
}

// Each sender has a budget that starts full at kReadBurst and refills by kReadRefill bytes a
// second up to the same mark. The map is held by a shared pointer, so copies of the checker draw
// on the same budgets.
net::ControlChecker control_checker() {
    struct Budget {
        double bytes = double(kReadBurst);
        std::chrono::steady_clock::time_point at;
    };
    // Only the network thread calls it: no lock.
    auto budgets = std::make_shared<std::map<std::uint8_t, Budget>>();
    return [budgets](std::uint8_t origin, std::optional<net::Target> target,
                     std::span<const std::uint8_t> bytes) -> net::ControlCheck {
        const auto now = std::chrono::steady_clock::now();
        Budget& b = budgets->try_emplace(origin, Budget{double(kReadBurst), now}).first->second;
        const double since = std::chrono::duration<double>(now - b.at).count();
        b.bytes = std::min(double(kReadBurst), b.bytes + double(kReadRefill) * std::max(since, 0.0));
        b.at = now;
        const auto over = [&] {
            engine::log::warn("online", "machine {} sends more than this machine reads; it is closed", origin);
            b.bytes = 0.0;
            return net::ControlCheck::close(std::string(kOverRead));
        };
        if (b.bytes < double(bytes.size())) return over();
        // The bytes as sent are paid first, and what is left limits the inflating. With 1000 left,
        // a 100-byte payload may unfold to 900 at most; if it gives 600, 300 remain. The budget
        // thus stays at 0 or above.
        b.bytes -= double(bytes.size());
        bool too_much = false;
        std::optional<Message> m = unpack_within(bytes, std::size_t(b.bytes), too_much);
        if (too_much) return over();
        if (m) {
            const auto* r = std::get_if<msg::SyncReport>(&*m);
            const auto* s = std::get_if<msg::SyncState>(&*m);
            // Charged before the checks below, so a message that is then dropped still costs its
            // sender.
            b.bytes -= double(r ? r->report.size() : s ? s->state.size() : 0);
            // Only the host takes reports, and only the host sends its game's state:
            // neither is taken, nor passed on, otherwise.
            if (r && !(target && *target == net::Target::host())) return net::ControlCheck::drop();
            if (s && origin != 0) return net::ControlCheck::drop();
        } else {
            // Plain text costs nothing more: it was paid for at its full size above.
            m = read_text(bytes);
        }
        if (!m) {
            engine::log::warn("online", "machine {} sent something this build doesn't read", origin);
            return net::ControlCheck::drop();
        }
        return net::ControlCheck::take(std::move(*m));
    };
}

std::string debug_text(const Message& m) { return ron::debug_text(m); }

Result<std::vector<std::uint8_t>, std::string> encode(const Message& m) {
    std::vector<std::uint8_t> out;
    if (const auto* r = std::get_if<msg::SyncReport>(&m)) {
        out = pack_sync(kPackReport, r->tick, r->report);
    } else if (const auto* s = std::get_if<msg::SyncState>(&m)) {
        out = pack_sync(kPackState, s->tick, s->state);
    } else {
        auto text = ron::to_text(m);
        if (!text) return Err(text.error().text());
        out.assign(text->begin(), text->end());
    }
    if (out.empty()) return Err(std::string("the compressor failed"));
    // Measured after packing, so a state longer than the limit can still go if it deflates far
    // enough.
    if (out.size() > net::kMaxControlPayload)
        return Err(fmt::format("{} bytes is more than a message carries", out.size()));
    return out;
}

}  // namespace wux::online
