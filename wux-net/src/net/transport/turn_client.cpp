/*
 * Drives the dialogue with one address-lookup or relay server as a state machine without sockets
 * or timers of its own. The caller passes in the time, sends the datagrams that poll returns and
 * hands received ones to on_datagram. At most one request is outstanding, in pending_; its answer
 * sets the times at which poll starts the next. A relay goes through allocation, then permissions,
 * and is Ready once those are granted; after that, poll keeps permissions, allocation and the port
 * mapping alive. Failed is final: poll then sends nothing and datagrams are ignored.
 */
#include "net/transport/turn_client.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gnutls/gnutls.h>

namespace wux::net::transport {

using namespace std::chrono_literals;

namespace {

// A request goes again after 250 ms, then after twice as long each time, five
// times in all; four seconds after the last one it has failed. So a server
// that never answers is given up after under 8 s, the longest a host waits
// for its endpoint to come online.
constexpr Duration kFirstRetry = 250ms;
constexpr int kSends = 5;
constexpr Duration kLastWait = 4s;
// A lookup is made again this often, and a relay hears from this endpoint at
// least this often: home routers forget an idle UDP mapping after about 30 s.
constexpr Duration kKeepMapping = 25s;
// Permissions last 5 minutes on the server; they are renewed before that.
constexpr Duration kPermitEvery = 4min;
constexpr std::uint32_t kLifetime = 600;  // seconds asked for an allocation
constexpr Time kNever = Time::max();

// Permissions apply to an address whatever its port, so clearing the other fields lets two ports
// of one peer share a single entry in permits_.
SocketAddr ip_only(SocketAddr a) {
    a.port = 0;
    a.flowinfo = 0;
    a.scope_id = 0;
    return a;
}

}  // namespace

ServerClient::ServerClient(Kind kind, SocketAddr server, std::string user, std::string password)
    : kind_(kind), server_(server), user_(std::move(user)), password_(std::move(password)) {}

ServerClient::~ServerClient() {
    // gnutls_memset is used because a plain memset just before destruction may be optimised away.
    gnutls_memset(password_.data(), 0, password_.size());
    if (key_) gnutls_memset(key_->data(), 0, key_->size());
}

std::vector<std::uint8_t> ServerClient::request(Job job, const stun::TxId& tx, std::uint32_t lifetime) const {
    using stun::Writer;
    if (job == Job::Lookup) return Writer(stun::kBinding, stun::Class::Request, tx).fingerprint().bytes();
    const std::uint16_t method = job == Job::Allocate ? stun::kAllocate
                                 : job == Job::Permit ? stun::kCreatePermission
                                                      : stun::kRefresh;
    Writer w(method, stun::Class::Request, tx);
    if (job == Job::Allocate) {
        const std::uint8_t udp[4] = {stun::kTransportUdp, 0, 0, 0};
        w.add(stun::kRequestedTransport, Bytes(udp, 4));
        w.add_u32(stun::kLifetime, kLifetime);
    } else if (job == Job::Permit) {
        for (const auto& p : permits_) w.add_xor_address(stun::kXorPeerAddress, p);
    } else {
        w.add_u32(stun::kLifetime, lifetime);
    }
    // Without a key the request goes out unsigned. That is how the first Allocate is sent; the 401
    // it draws supplies the realm and nonce needed here. Integrity follows the credentials so that
    // it covers them, and the fingerprint comes last.
    if (key_) {
        w.add(stun::kUsername, user_).add(stun::kRealm, realm_).add(stun::kNonce, nonce_);
        w.integrity(Bytes(key_->data(), key_->size()));
    }
    return w.fingerprint().bytes();
}

void ServerClient::start(Job job, Time now) {
    Pending p;
    p.job = job;
    p.tx = stun::new_tx();
    // The bytes are built once, so resends are identical and an answer to any of them matches the
    // same transaction id.
    p.bytes = request(job, p.tx, job == Job::Refresh ? kLifetime : 0);
    p.next = now;  // poll sends it
    pending_ = std::move(p);
    // Cleared when the request is built, not when it is answered: a peer added meanwhile sets the
    // flag again and gets a further request.
    if (job == Job::Permit) permits_changed_ = false;
}

std::string ServerClient::who() const {
    return fmt::format("the {} at {}", kind_ == Kind::Relay ? "relay" : "address lookup", to_string(server_));
}

void ServerClient::fail(std::string why) {
    state_ = State::Failed;
    failure_ = std::move(why);
    pending_.reset();
    // Dropping the relayed address also stops on_datagram from delivering peer data.
    relayed_.reset();
    due_ = kNever;
}

std::vector<std::vector<std::uint8_t>> ServerClient::poll(Time now) {
    std::vector<std::vector<std::uint8_t>> out;
    if (state_ == State::Failed) return out;
    // New work starts only when no request is outstanding. For a relay the order is by need: an
    // allocation, then permissions, then renewal, and a keepalive if nothing else is due.
    if (!pending_) {
        if (kind_ == Kind::Lookup) {
            if (now >= lookup_at_) start(Job::Lookup, now);
        } else if (!relayed_) {
            start(Job::Allocate, now);
        } else if (permits_changed_ || now >= permit_at_) {
            start(Job::Permit, now);
        } else if (now >= refresh_at_) {
            start(Job::Refresh, now);
        } else if (now >= keepalive_at_) {
            keepalive_at_ = now + kKeepMapping;
            // An indication gets no answer, so it is sent once and does not occupy pending_.
            out.push_back(stun::Writer(stun::kBinding, stun::Class::Indication, stun::new_tx()).fingerprint().bytes());
        }
    }
    if (pending_ && now >= pending_->next) {
        // Reaching this point with all sends used means that the last wait has run out too.
        if (pending_->sent == kSends) {
            // A lookup that has worked before keeps its address and tries later.
            if (pending_->job == Job::Lookup && mapped_) {
                pending_.reset();
                lookup_at_ = now + kKeepMapping;
            } else {
                fail(fmt::format("{} did not answer", who()));
                return out;
            }
        } else {
            out.push_back(pending_->bytes);
            ++pending_->sent;
            // The sends fall at 0, 250, 750, 1750 and 3750 ms, and the request is given up at 7750
            // ms if poll is called on time. `sent` has already been incremented, so the first wait
            // uses a shift of 0.
            pending_->next = now + (pending_->sent == kSends ? kLastWait : kFirstRetry * (1 << (pending_->sent - 1)));
        }
    }
    if (pending_)
        due_ = pending_->next;
    else if (kind_ == Kind::Lookup)
        due_ = lookup_at_;
    else
        due_ = std::min({permits_changed_ ? now : permit_at_, refresh_at_, keepalive_at_});
    return out;
}

void ServerClient::answered(const stun::Message& m, Time now) {
    // Requires pending_ to be set; on_datagram has checked that and matched the transaction id.
    // The job is copied because start() and reset() below replace pending_.
    const Job job = pending_->job;
    if (m.cls == stun::Class::Error) {
        const int code = m.error_code().value_or(0);
        // A 401 before there is a key is the normal challenge, and the same job starts again, now
        // signed. A 401 once a key exists means the credentials were refused and ends in failure
        // below.
        if (job != Job::Lookup && code == stun::kUnauthorized && !key_) {
            auto realm = m.text(stun::kRealm), nonce = m.text(stun::kNonce);
            if (!realm || !nonce) return fail(fmt::format("{} asked for credentials without a realm", who()));
            if (user_.empty()) return fail(fmt::format("{} asks for a user name and password, and none is set", who()));
            realm_ = *realm;
            nonce_ = *nonce;
            key_ = stun::long_term_key(user_, realm_, password_);
            return start(job, now);
        }
        // The server expired the nonce. The key does not depend on it, so swapping the nonce and
        // asking again is enough. A second 438 without a success in between fails, which prevents
        // an endless exchange.
        if (job != Job::Lookup && code == stun::kStaleNonce && key_ && !retried_auth_) {
            if (auto nonce = m.text(stun::kNonce)) {
                nonce_ = *nonce;
                retried_auth_ = true;  // once in a row
                return start(job, now);
            }
        }
        if (code == stun::kUnauthorized)
            return fail(fmt::format("{} refused the user name or password (error {})", who(), code));
        // A refused repeat lookup, other than a 401, does not discard the known address; the next
        // attempt comes 25 s later.
        if (job == Job::Lookup && mapped_) {
            pending_.reset();
            lookup_at_ = now + kKeepMapping;
            return;
        }
        return fail(fmt::format("{} refused the request (error {})", who(), code));
    }
    // A success answer to a request with credentials must carry them back.
    if (key_ && !m.integrity_ok(Bytes(key_->data(), key_->size()))) return;
    // An answer that fails the integrity check returns before this point and leaves pending_
    // alone, so resends and the final time-out carry on as if it had not arrived.
    retried_auth_ = false;
    pending_.reset();
    switch (job) {
        case Job::Lookup:
            // A repeat answer without a usable address leaves the earlier one in place; failure
            // follows only if there has been none.
            if (auto a = m.mapped_address()) mapped_ = a;
            if (!mapped_) return fail(fmt::format("{} answered without an address", who()));
            state_ = State::Ready;
            lookup_at_ = now + kKeepMapping;
            return;
        case Job::Allocate: {
            auto relayed = m.xor_address(stun::kXorRelayedAddress);
            if (!relayed) return fail(fmt::format("{} answered without a relayed address", who()));
            relayed_ = relayed;
            if (auto a = m.xor_address(stun::kXorMappedAddress)) mapped_ = a;
            const std::uint32_t life = std::max<std::uint32_t>(m.u32(stun::kLifetime).value_or(kLifetime), 60);
            // Renews a minute early, or at half time for short lifetimes: 600 s gives 540, 90 s
            // gives 45. The floor of 60 above keeps the unsigned subtraction from wrapping.
            refresh_at_ = now + std::chrono::seconds(std::max(life - 60, life / 2));
            keepalive_at_ = now + kKeepMapping;
            // Peers that use the same relay send from its own address.
            permits_.insert(ip_only(*relayed_));
            // Makes the next poll send a permission request. state_ is left alone here and turns
            // Ready when that request succeeds.
            permits_changed_ = true;
            return;
        }
        case Job::Permit:
            state_ = State::Ready;
            permit_at_ = now + kPermitEvery;
            return;
        case Job::Refresh: {
            const std::uint32_t life = std::max<std::uint32_t>(m.u32(stun::kLifetime).value_or(kLifetime), 60);
            refresh_at_ = now + std::chrono::seconds(std::max(life - 60, life / 2));
            return;
        }
    }
}

std::optional<ServerClient::Relayed> ServerClient::on_datagram(Bytes datagram, Time now) {
    auto m = stun::parse(datagram);
    if (!m || state_ == State::Failed) return std::nullopt;
    if (m->cls == stun::Class::Indication) {
        if (kind_ != Kind::Relay || !relayed_ || m->method != stun::kData) return std::nullopt;
        auto peer = m->xor_address(stun::kXorPeerAddress);
        auto data = m->find(stun::kDataAttr);
        if (!peer || !data) return std::nullopt;
        return Relayed{*peer, data->value};
    }
    // A late answer to an earlier request carries another transaction id and is dropped here.
    if ((m->cls == stun::Class::Success || m->cls == stun::Class::Error) && pending_ && m->tx == pending_->tx)
        answered(*m, now);
    return std::nullopt;
}

std::vector<std::uint8_t> ServerClient::wrap(const SocketAddr& peer, Bytes data) const {
    // Sent without credentials or a pending entry, so a lost datagram goes unnoticed here, as with
    // plain UDP.
    return stun::Writer(stun::kSend, stun::Class::Indication, stun::new_tx())
        .add_xor_address(stun::kXorPeerAddress, peer)
        .add(stun::kDataAttr, data)
        .bytes();
}

void ServerClient::permit(const SocketAddr& peer) {
    // A known address causes no new request. The due time moves to the clock's epoch, which has
    // long passed, so poll counts as due immediately.
    if (permits_.insert(ip_only(peer)).second) permits_changed_ = true;
    due_ = Time{};
}

std::optional<std::vector<std::uint8_t>> ServerClient::release() {
    if (kind_ != Kind::Relay || !relayed_ || !key_) return std::nullopt;
    // Must be built while the key and nonce are in place. A lifetime of 0 asks the server to
    // delete the allocation. The caller sends these bytes once, no answer is awaited, and a second
    // call returns nothing because relayed_ is empty.
    auto bytes = request(Job::Refresh, stun::new_tx(), 0);
    relayed_.reset();
    state_ = State::Failed;
    failure_ = "released";
    pending_.reset();
    due_ = kNever;
    return bytes;
}

}  // namespace wux::net::transport
