#pragma once
// The link layer of a session: each accepted or dialled connection becomes a
// link, one bidirectional stream of length-prefixed frames plus the
// connection's datagrams, served by four small tasks that report to the event
// loop on one channel. The layer moves byte buffers and never looks inside.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/net.hpp"
#include "formats/result.hpp"
#include "net/transport/quic.hpp"
#include "net/transport/runtime.hpp"

namespace wux::net::transport {

using namespace std::chrono_literals;

inline constexpr std::string_view kAlpn = "wux-coop/2";
inline constexpr Duration kHandshakeWait = 20s;
// A connection that has finished its handshake and opened no stream is
// closed this soon: an honest machine opens its stream, and says hello on
// it, at once.
inline constexpr Duration kStreamWait = 5s;
inline constexpr Duration kConnectWait = 20s;
inline constexpr Duration kFinishWait = 2s;
// A refused machine is told why on its stream; the connection waits this
// long for the reply to be acknowledged, as long as the joining side waits
// for an answer, so that a slow or busy machine still reads why it was refused.
inline constexpr Duration kRefusalWait = 10s;
inline constexpr std::uint32_t kMaxFrame = std::uint32_t(kMaxMessage);
// Bytes a link may hold that its peer has not yet acknowledged: several of
// the largest messages, far more than an honest peer ever leaves waiting.
inline constexpr std::size_t kMaxBacklog = std::size_t(4) << 20;

inline constexpr std::uint64_t kCodeBye = 0;
inline constexpr std::uint64_t kCodeNoHello = 1;
inline constexpr std::uint64_t kCodeWrongProtocol = 1;
// The peer broke the framing or stopped taking what it is sent.
inline constexpr std::uint64_t kCodeFault = 1;
inline constexpr std::string_view kTooLarge = "message too large";
inline constexpr std::string_view kBehind = "too far behind";
// The host turns new connections away while too many wait for their hello;
// the joining player reads this.
inline constexpr std::string_view kBusy = "the host is busy with other machines joining; try again in a moment";
// What the closing side's own event loop hears of those two closes.
inline constexpr std::string_view kTooLargeHere = "the peer sent a message larger than 1 MiB";
inline constexpr std::string_view kBehindHere = "the peer fell too far behind (4 MiB unacknowledged)";

using Buffer = std::vector<std::uint8_t>;

// The host passes other machines' control payloads on. What one sending link
// may have in flight that way (on every recipient's stream, not yet
// acknowledged) is bounded: past it the host stops reading that link's stream
// until its recipients catch up. The sender slows down (or falls behind on
// its own stream); the recipients' links never pile up past kMaxBacklog.
inline constexpr std::size_t kRelayBudget = std::size_t(512) << 10;
// While a sender is held, a recipient that has acknowledged none of its
// relayed bytes for this long has stopped reading: it is closed as too far
// behind, so that it cannot hold the sender forever.
inline constexpr Duration kRelayStall = std::chrono::seconds(10);

// Relayed bytes not yet acknowledged by their recipients, and when some were
// last acknowledged (or the first ones counted).
struct RelayCredit {
    std::atomic<std::size_t> bytes{0};
    std::atomic<Time::rep> taken{Clock::now().time_since_epoch().count()};
    void stamp() { taken = Clock::now().time_since_epoch().count(); }
    Duration since_taken() const { return Clock::now() - Time(Duration(taken.load())); }
};

// Bytes of one relayed message, counted for its sender and its recipient
// until this is dropped.
class RelayCharge {
public:
    RelayCharge(std::shared_ptr<RelayCredit> sender, std::shared_ptr<RelayCredit> recipient, std::size_t n)
        : sender_(std::move(sender)), recipient_(std::move(recipient)), n_(n) {
        sender_->bytes += n_;
        if (recipient_->bytes.fetch_add(n_) == 0) recipient_->stamp();
    }
    ~RelayCharge() {
        sender_->bytes -= n_;
        recipient_->bytes -= n_;
        recipient_->stamp();
    }
    RelayCharge(const RelayCharge&) = delete;
    RelayCharge& operator=(const RelayCharge&) = delete;

private:
    std::shared_ptr<RelayCredit> sender_, recipient_;
    std::size_t n_;
};

// One message for a link's stream, with the charge (if it is relayed) kept
// until the peer has acknowledged it.
struct Outgoing {
    Outgoing(Buffer b, std::shared_ptr<RelayCharge> c = {}) : bytes(std::move(b)), charge(std::move(c)) {}
    // Sends nothing: the link, once finished, waits kRefusalWait for its last words.
    static Outgoing last_words() {
        Outgoing o{Buffer{}};
        o.last = true;
        return o;
    }
    Buffer bytes;
    std::shared_ptr<RelayCharge> charge;
    bool last = false;
};

// What the event loop keeps of a live link. Dropping it closes the writer
// queue, and the writer then finishes the link.
struct LinkHandle {
    std::shared_ptr<Connection> connection;
    Sender<Outgoing> outgoing;
    // What the host has relayed for this link, and to it.
    std::shared_ptr<RelayCredit> relayed = std::make_shared<RelayCredit>();
    std::shared_ptr<RelayCredit> relayed_to = std::make_shared<RelayCredit>();
};

struct LinkEvent {
    struct Up {
        std::uint64_t link = 0;
        std::shared_ptr<Connection> connection;
        Sender<Outgoing> outgoing;
    };
    struct Data {
        std::uint64_t link = 0;
        Buffer bytes;
        bool datagram = false;  // else a frame of the stream
    };
    struct Down {
        std::uint64_t link = 0;
        std::string reason;
    };
    struct ConnectFailed {
        std::string reason;
    };
    std::variant<Up, Data, Down, ConnectFailed> v;
};

using EventSender = Sender<LinkEvent>;

// Binds the session's endpoint; the host accepts "wux-coop/2", a client
// names it when it dials.
Result<std::shared_ptr<Endpoint>, NetError> bind(asio::io_context& io, const NetConfig& config, bool accepting);

// How far an accepted connection has come before it is a link.
enum class Arrival : std::uint8_t { Handshake, NoStream, Stream };
using ArrivalStage = std::shared_ptr<std::atomic<Arrival>>;

// Tasks; each runs on the endpoint's strand and may be called from anywhere.
// `stage`, when given, follows the accepted connection's progress.
void accept_link(std::shared_ptr<Connection> incoming, std::uint64_t link, EventSender events, ArrivalStage stage = {});
void dial_host(std::shared_ptr<Endpoint> endpoint, EndpointAddr host, EventSender events);
// Strand only: announces the link and starts its four tasks.
void start_link(std::shared_ptr<Connection> connection, std::uint64_t link, EventSender events);

// The stream's frames: u32 little-endian length, then that many bytes.
Buffer frame(Bytes message);

// Cuts a byte stream into frames. A length above 1 MiB ends it for good.
class FrameReader {
public:
    // Appends bytes; every frame completed by them goes to `out`.
    template <class F>
    void feed(Bytes bytes, F&& out) {
        for (std::size_t i = 0; i < bytes.size() && !ended_;) {
            if (!need_) {
                std::size_t take = std::min<std::size_t>(4 - head_.size(), bytes.size() - i);
                head_.insert(head_.end(), bytes.data() + i, bytes.data() + i + take);
                i += take;
                if (head_.size() < 4) break;
                std::uint32_t n = std::uint32_t(head_[0]) | std::uint32_t(head_[1]) << 8 |
                                  std::uint32_t(head_[2]) << 16 | std::uint32_t(head_[3]) << 24;
                head_.clear();
                if (n > kMaxFrame) {
                    ended_ = true;
                    break;
                }
                need_ = n;
                body_.clear();
                if (n == 0) {
                    need_.reset();
                    out(Buffer{});
                }
                continue;
            }
            std::size_t take = std::min<std::size_t>(*need_ - body_.size(), bytes.size() - i);
            body_.insert(body_.end(), bytes.data() + i, bytes.data() + i + take);
            i += take;
            if (body_.size() == *need_) {
                need_.reset();
                out(std::exchange(body_, {}));
            }
        }
    }
    bool ended() const { return ended_; }

private:
    Buffer head_;
    Buffer body_;
    std::optional<std::uint32_t> need_;
    bool ended_ = false;
};

}  // namespace wux::net::transport
