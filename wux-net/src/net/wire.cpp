/*
 * Turns a Msg into bytes and back. Encoding writes the tag byte, then lets Encode visit the active
 * alternative and append its fields through a Writer; decoding picks a branch by the tag and pulls
 * the same fields through a Reader in the same order. That order exists only as the sequence of
 * calls in Encode and decode_body, so the two must change together. Truncation is not checked at
 * each number: the Reader remembers the first failed read, and Msg::decode rejects the whole
 * message at the end if anything failed or bytes were left over.
 */
#include "net/wire.hpp"

#include "net/text.hpp"

namespace wux::net {

namespace {

// These values are the first byte of every encoded message, so changing one breaks the exchange
// with machines that use the old value. Msg::reliable also needs the input and ping tags to stay
// one unbroken range from kClientInputs to kPong.
enum Tag : std::uint8_t {
    kHello = 1,
    kWelcome = 2,
    kRefuse = 3,
    kJoined = 4,
    kLeft = 5,
    kStart = 6,
    kSetDelay = 7,
    kControl = 8,
    kChecksum = 9,
    kDesync = 10,
    kLeave = 11,
    kRestart = 12,
    kClientInputs = 20,
    kConfirmedInputs = 21,
    kPing = 22,
    kPong = 23,
};

// Tags in the order of the Msg alternatives.
constexpr std::uint8_t kTags[] = {kHello,        kWelcome,         kRefuse,  kJoined,   kLeft,   kStart,
                                  kRestart,      kSetDelay,        kControl, kChecksum, kDesync, kLeave,
                                  kClientInputs, kConfirmedInputs, kPing,    kPong};
// This proves the lengths equal but not the order. A new alternative needs its tag at the same
// position here as in Msg::Variant, or messages go out under another type's tag.
static_assert(std::size(kTags) == std::variant_size_v<Msg::Variant>);

// Writes the body only; the tag is already in the buffer. Each overload must match the branch of
// decode_body for its tag, field by field and width by width.
struct Encode {
    Writer& w;
    void operator()(const Msg::Hello& m) {
        w.u16(m.protocol);
        w.str(m.build);
        w.str(m.name);
        w.u8(m.slots);
    }
    void operator()(const Msg::Welcome& m) {
        w.u8(m.machine);
        w.u8(m.delay);
        w.u8(m.running ? 1 : 0);
        // The count is a single byte, so the list must hold at most 255 peers for the decoder to
        // see where it ends.
        w.u8(std::uint8_t(m.peers.size()));
        for (const auto& p : m.peers) w.peer(p);
    }
    void operator()(const Msg::Refuse& m) { w.str(m.reason); }
    void operator()(const Msg::Joined& m) { w.peer(m.peer); }
    void operator()(const Msg::Left& m) {
        w.u8(m.machine);
        // A flag byte tells whether a tick follows, so the body takes 2 bytes without a tick and 6
        // with one.
        w.u8(m.tick ? 1 : 0);
        if (m.tick) w.u32(*m.tick);
    }
    void operator()(const Msg::Start& m) { w.u8(m.delay); }
    void operator()(const Msg::Restart& m) {
        w.u8(m.delay);
        w.u8(m.epoch);
    }
    void operator()(const Msg::SetDelay& m) { w.u8(m.delay); }
    void operator()(const Msg::Control& m) {
        w.u8(m.machine);
        w.u32(std::uint32_t(m.payload.size()));
        w.out.insert(w.out.end(), m.payload.begin(), m.payload.end());
    }
    void operator()(const Msg::Checksum& m) {
        w.u8(m.epoch);
        w.u32(m.tick);
        w.u64(m.hash);
    }
    void operator()(const Msg::Desync& m) { w.u32(m.tick); }
    void operator()(const Msg::Leave&) {}
    void operator()(const Msg::ClientInputs& m) {
        w.u8(m.epoch);
        w.u32(m.ack);
        w.u32(m.first);
        w.u8(m.slots);
        // The wire carries the number of ticks, not of inputs: 6 inputs for 2 slots go out as 3.
        // The inputs must therefore fill whole ticks. With no slots the divisor becomes 1, which
        // avoids a division by zero.
        w.u8(std::uint8_t(m.inputs.size() / std::max<std::size_t>(m.slots, 1)));
        for (const auto& in : m.inputs) w.input(in);
    }
    void operator()(const Msg::ConfirmedInputs& m) {
        w.u8(m.epoch);
        w.u32(m.ack);
        w.u32(m.first);
        w.u8(m.waiting);
        w.u8(std::uint8_t(m.ticks.size()));
        for (const auto& tick : m.ticks) {
            // Bit s is set when slot s has an input, and only those inputs follow, in slot order.
            // With slots 0 and 2 filled, the mask is 1 + 4 = 5 and two inputs come after it.
            std::uint8_t present = 0;
            for (std::size_t s = 0; s < kSlots; ++s)
                if (tick[s]) present |= std::uint8_t(1u << s);
            w.u8(present);
            for (const auto& in : tick)
                if (in) w.input(*in);
        }
    }
    void operator()(const Msg::Ping& m) { w.u32(m.id); }
    void operator()(const Msg::Pong& m) { w.u32(m.id); }
};

// A value returned from here is not yet known to be good: numbers read past the end come back as
// 0, and only the caller's done() check reveals that. The branches return early only where going
// on would dereference an empty optional, touch bytes that are not there or accept a value out of
// range.
std::optional<Msg::Variant> decode_body(std::uint8_t tag, Reader& r) {
    switch (tag) {
        case kHello: {
            Msg::Hello m;
            m.protocol = r.u16();
            auto build = r.str();
            if (!build) return std::nullopt;
            auto name = r.str();
            if (!name) return std::nullopt;
            m.build = std::move(*build);
            m.name = std::move(*name);
            m.slots = r.u8();
            return m;
        }
        case kWelcome: {
            Msg::Welcome m;
            m.machine = r.u8();
            m.delay = r.u8();
            // Any byte other than 0 counts as true, though the encoder writes only 0 or 1.
            m.running = r.u8() != 0;
            std::uint8_t count = r.u8();
            // Nothing is reserved from the count; the list grows only as peers are really read, so
            // a large count in a short message costs little.
            for (std::uint8_t i = 0; i < count && !r.failed; ++i) {
                auto p = r.peer();
                if (!p) return std::nullopt;
                m.peers.push_back(std::move(*p));
            }
            return m;
        }
        case kRefuse: {
            auto reason = r.str();
            if (!reason) return std::nullopt;
            return Msg::Refuse{std::move(*reason)};
        }
        case kJoined: {
            auto p = r.peer();
            if (!p) return std::nullopt;
            return Msg::Joined{std::move(*p)};
        }
        case kLeft: {
            Msg::Left m;
            m.machine = r.u8();
            if (r.u8() != 0) m.tick = r.u32();
            return m;
        }
        case kStart: return Msg::Start{r.u8()};
        case kSetDelay: return Msg::SetDelay{r.u8()};
        case kRestart: {
            Msg::Restart m;
            m.delay = r.u8();
            m.epoch = r.u8();
            return m;
        }
        case kControl: {
            Msg::Control m;
            m.machine = r.u8();
            std::uint32_t len = r.u32();
            // The length comes off the wire, so it must be checked before it is used to form
            // iterators or size the payload.
            if (!r.has(len)) return std::nullopt;
            m.payload.assign(r.in.begin() + r.pos, r.in.begin() + r.pos + len);
            r.pos += len;
            return m;
        }
        case kChecksum: {
            Msg::Checksum m;
            m.epoch = r.u8();
            m.tick = r.u32();
            m.hash = r.u64();
            return m;
        }
        case kDesync: return Msg::Desync{r.u32()};
        case kLeave: return Msg::Leave{};
        case kClientInputs: {
            Msg::ClientInputs m;
            m.epoch = r.u8();
            m.ack = r.u32();
            m.first = r.u32();
            m.slots = r.u8();
            // Two bytes multiplied as size_t give at most 255 * 255 = 65025 inputs, so neither
            // this product nor the byte count below can overflow.
            std::size_t count = std::size_t(m.slots) * r.u8();
            // An input is two 32-bit words, 8 bytes. Asking for all of them at once bounds the
            // reserve by the bytes present: 2 slots and 3 ticks need 48.
            if (m.slots > kSlots || !r.has(count * 8)) return std::nullopt;
            m.inputs.reserve(count);
            for (std::size_t i = 0; i < count; ++i) m.inputs.push_back(r.input());
            return m;
        }
        case kConfirmedInputs: {
            Msg::ConfirmedInputs m;
            m.epoch = r.u8();
            m.ack = r.u32();
            m.first = r.u32();
            m.waiting = r.u8();
            std::uint8_t count = r.u8();
            // Stopping at the first failure matters because a failed reader yields a mask of 0,
            // and the loop would otherwise append empty ticks up to the count.
            for (std::uint8_t i = 0; i < count && !r.failed; ++i) {
                TickInputs tick;
                std::uint8_t present = r.u8();
                // Slots whose bit is clear stay empty and consume no bytes. Mask bits from kSlots
                // upwards are ignored.
                for (std::size_t s = 0; s < kSlots; ++s)
                    if (present & (1u << s)) tick[s] = r.input();
                m.ticks.push_back(tick);
            }
            return m;
        }
        case kPing: return Msg::Ping{r.u32()};
        case kPong: return Msg::Pong{r.u32()};
        default: return std::nullopt;
    }
}

}  // namespace

// The low byte goes first, so 0x1234 becomes 34 12. The wider writers split their value into
// halves in the same order and end up here.
void Writer::u16(std::uint16_t v) {
    u8(std::uint8_t(v));
    u8(std::uint8_t(v >> 8));
}
void Writer::u32(std::uint32_t v) {
    u16(std::uint16_t(v));
    u16(std::uint16_t(v >> 16));
}
void Writer::u64(std::uint64_t v) {
    u32(std::uint32_t(v));
    u32(std::uint32_t(v >> 32));
}
void Writer::str(std::string_view s) {
    // A longer text loses its tail, cut between characters so that it still reads.
    s = cut_utf8(s, 0xFFFF);
    // The prefix counts bytes, not characters; the cut above keeps it within 16 bits.
    u16(std::uint16_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}
void Writer::peer(const PeerInfo& p) {
    u8(p.machine);
    str(p.name);
    u8(std::uint8_t(p.slots.size()));
    out.insert(out.end(), p.slots.begin(), p.slots.end());
}
void Writer::input(const PlayerInput& in) {
    u32(in.sticks);
    u32(in.buttons);
}

// Once this has returned false it does so for good, even for n = 0, and the position no longer
// moves. Callers can thus chain reads and look at the outcome once.
bool Reader::has(std::size_t n) {
    if (failed || !fits(pos, n, in.size())) failed = true;
    return !failed;
}
// The 0 given on failure looks like a real 0 from the data; only `failed` tells them apart. The
// wider reads behave alike.
std::uint8_t Reader::u8() {
    if (!has(1)) return 0;
    return in[pos++];
}
std::uint16_t Reader::u16() {
    if (!has(2)) return 0;
    pos += 2;
    return le16(in.data() + pos - 2);
}
std::uint32_t Reader::u32() {
    if (!has(4)) return 0;
    pos += 4;
    return le32(in.data() + pos - 4);
}
std::uint64_t Reader::u64() {
    if (!has(8)) return 0;
    pos += 8;
    return le64(in.data() + pos - 8);
}
// If the length itself is missing, len is 0, but has(0) still fails because the reader already
// has. Text that is not valid UTF-8 fails the reader too, so the whole message is rejected.
std::optional<std::string> Reader::str() {
    std::uint16_t len = u16();
    if (!has(len)) return std::nullopt;
    std::string s(reinterpret_cast<const char*>(in.data() + pos), len);
    pos += len;
    if (!valid_utf8(s)) {
        failed = true;
        return std::nullopt;
    }
    return s;
}
std::optional<PeerInfo> Reader::peer() {
    PeerInfo p;
    p.machine = u8();
    auto name = str();
    if (!name) return std::nullopt;
    p.name = std::move(*name);
    std::uint8_t count = u8();
    // One check covers the whole slot list, which is why the loop below may index without checking
    // again.
    if (!has(count)) return std::nullopt;
    for (std::uint8_t i = 0; i < count; ++i) {
        std::uint8_t slot = in[pos++];
        // Slots name the game's four players, each once, in ascending order.
        if (slot >= kSlots || (!p.slots.empty() && slot <= p.slots.back())) {
            failed = true;
            return std::nullopt;
        }
        p.slots.push_back(slot);
    }
    return p;
}
PlayerInput Reader::input() {
    PlayerInput in;
    in.sticks = u32();
    in.buttons = u32();
    return in;
}

std::vector<std::uint8_t> Msg::encode() const {
    std::vector<std::uint8_t> out;
    // Room for a small message without regrowing; longer ones still grow as needed.
    out.reserve(64);
    Writer w{out};
    w.u8(tag());
    std::visit(Encode{w}, v);
    return out;
}

// Reading starts at position 1, after the tag. done() demands that the body ends exactly at the
// last byte, so a Ping with one extra byte is refused just like one cut short.
std::optional<Msg> Msg::decode(Bytes bytes) {
    if (bytes.empty()) return std::nullopt;
    Reader r{bytes, 1};
    auto body = decode_body(bytes[0], r);
    if (!body || !r.done()) return std::nullopt;
    return Msg(std::move(*body));
}

// The test is on the tag's number: Ping, 22, lies within 20 to 23 and gives false, Restart, 12,
// gives true. A new tag outside that range counts as reliable.
bool Msg::reliable() const {
    std::uint8_t t = tag();
    return t < kClientInputs || t > kPong;
}

// Position in the variant and tag value differ: Restart is at index 6 but has tag 12.
std::uint8_t Msg::tag() const { return kTags[v.index()]; }

}  // namespace wux::net
