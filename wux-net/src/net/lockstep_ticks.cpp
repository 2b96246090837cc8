// Tick inputs: committing local input, completing ticks on the host, the
// input messages both ways, taking ticks, the adaptive delay and runs.
#include <algorithm>
#include <cmath>
#include <limits>

#include "net/lockstep.hpp"

namespace wux::net {

namespace {

using namespace std::chrono_literals;

constexpr Duration kResend = 30ms;
constexpr std::uint32_t kKeptInputs = 64;
constexpr std::uint32_t kKeptHashes = 640;
constexpr Duration kDelayPeriod = 1s;
constexpr Duration kRttMargin = 15ms;
constexpr float kTickSeconds = 0.033333f;
// One presence byte and four inputs: the most one confirmed tick can take.
constexpr std::uint32_t kConfirmedTickBytes = 1 + 4 * 8;

std::uint32_t below(std::uint32_t v, std::uint32_t n) { return v > n ? v - n : 0; }

float seconds_f32(Duration d) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return float(ns / 1'000'000'000) + float(ns % 1'000'000'000) / 1e9f;
}

}  // namespace

// At least 33 bytes remain after the 12 set aside, so one confirmed tick, or one tick of four
// client slots (32 bytes), fits whatever max_packet is. A max_packet of 1000 leaves 988.
std::uint32_t Core::budget() const {
    return std::max<std::uint32_t>(config_.max_packet, 12 + kConfirmedTickBytes) - 12;
}

void Core::set_local_input(std::uint8_t slot, PlayerInput input) {
    if (slot < kSlots) local_[slot] = input;
}

// Fills ticks from next_commit_ up to, but not including, upto. If delay_ has grown from 3 to 5,
// taking tick 10 commits up to 16 where tick 9 stopped at 13, so ticks 13, 14 and 15 all get the
// current local input.
void Core::commit(std::uint64_t upto) {
    auto slots = my_slots();
    upto = std::min<std::uint64_t>(upto, std::numeric_limits<std::uint32_t>::max());
    while (next_commit_ < upto) {
        std::uint32_t t = next_commit_;
        // Until a tick is taken, the opening ticks are blank, so input left in local_ from before
        // can't leak into the run.
        bool blank = t < delay_ && next_take_ == 0;
        auto input = [&](std::uint8_t s) { return blank ? PlayerInput{} : local_[s]; };
        if (is_host_) {
            auto& entry = pending_[t];
            for (std::uint8_t s : slots) entry[s] = input(s);
        } else {
            std::vector<PlayerInput> mine;
            for (std::uint8_t s : slots) mine.push_back(input(s));
            unacked_.insert_or_assign(t, std::move(mine));
            if (auto it = links_.find(0); it != links_.end()) it->second.due = true;
        }
        ++next_commit_;
    }
    if (is_host_) finalize();
}

// Completes ticks in order and stops at the first one that lacks an owned slot's input, so input
// for tick 12 waits in pending_ until 10 and 11 are done. Slots without an owner stay empty, which
// is why drop_peer() calls this after clearing owners: the tick may no longer be waiting for
// anyone.
void Core::finalize() {
    if (!running_ || std::none_of(owners_.begin(), owners_.end(), [](auto o) { return o.has_value(); })) return;
    for (;;) {
        auto it = pending_.find(complete_);
        if (it == pending_.end()) return;
        Inputs done{};
        for (std::size_t s = 0; s < kSlots; ++s) {
            if (!owners_[s]) continue;
            if (!it->second[s]) return;
            done[s] = it->second[s];
        }
        pending_.erase(it);
        confirmed_[complete_] = done;
        ++complete_;
    }
}

void Core::inputs(std::uint8_t machine, Link& link, const Msg::ClientInputs& m) {
    // Capped at complete_, so a peer can't acknowledge ticks that aren't confirmed yet, and never
    // lowered, so a late message changes nothing.
    link.ack = std::max(link.ack, std::min(m.ack, complete_));
    auto peer = roster_.find(machine);
    if (peer == roster_.end()) return;
    const auto& slots = peer->second.slots;
    // A message for another number of slots than the machine plays is made up.
    if (m.slots != slots.size()) return invalid();
    if (slots.empty()) return;
    bool stored = false;
    std::size_t chunks = m.inputs.size() / slots.size();
    for (std::size_t i = 0; i < chunks; ++i) {
        std::uint64_t t = std::uint64_t(m.first) + i;
        if (t < complete_ || t > std::uint64_t(complete_) + lockstep::kHorizon ||
            t > std::numeric_limits<std::uint32_t>::max())
            continue;
        Inputs* entry = nullptr;
        for (std::size_t k = 0; k < slots.size(); ++k) {
            std::uint8_t s = slots[k];
            if (owners_[s] != machine) continue;
            if (!entry) entry = &pending_[std::uint32_t(t)];
            if ((*entry)[s]) continue;  // a resend never overwrites
            (*entry)[s] = m.inputs[i * slots.size() + k];
            stored = true;
        }
    }
    if (stored) {
        link.due = true;
        finalize();
    }
}

// host_ack_ is the first tick the host still lacks from this machine, so input below it needs no
// resend. complete_ advances only over an unbroken run: holding ticks 0 to 4 and 6, it stays at 5
// until tick 5 arrives.
void Core::confirmed_inputs(const Msg::ConfirmedInputs& m) {
    host_ack_ = std::max(host_ack_, m.ack);
    unacked_.erase(unacked_.begin(), unacked_.lower_bound(host_ack_));
    waiting_ = m.waiting;
    std::uint32_t before = complete_;
    for (std::size_t i = 0; i < m.ticks.size(); ++i) {
        std::uint64_t t = std::uint64_t(m.first) + i;
        if (t < complete_ || t > std::uint64_t(complete_) + lockstep::kHorizon) continue;
        confirmed_.try_emplace(std::uint32_t(t), m.ticks[i]);
    }
    while (complete_ < std::numeric_limits<std::uint32_t>::max() && confirmed_.contains(complete_)) ++complete_;
    if (complete_ != before)
        if (auto it = links_.find(0); it != links_.end()) it->second.due = true;
}

// Walks consecutive pending ticks to the first one missing this machine's input. With complete_ at
// 10, ticks 10 and 11 filled and no entry for 12, it returns 12.
std::uint32_t Core::input_ack_of(std::uint8_t machine) const {
    std::uint32_t t = complete_;
    for (auto it = pending_.find(t); it != pending_.end() && it->first == t; ++it, ++t) {
        for (std::size_t s = 0; s < kSlots; ++s)
            if (owners_[s] == machine && !it->second[s]) return t;
    }
    return t;
}

// One bit per machine, with the host in bit 0: host and machine 2 missing gives 5. With no entry
// for the tick yet, every owner counts as missing.
std::uint8_t Core::waiting_mask() const {
    std::uint8_t mask = 0;
    auto it = pending_.find(complete_);
    for (std::size_t s = 0; s < kSlots; ++s) {
        if (!owners_[s] || *owners_[s] > kMaxMachine) continue;
        if (it == pending_.end() || !it->second[s]) mask |= std::uint8_t(1u << *owners_[s]);
    }
    return mask;
}

void Core::lockstep_packets(Time now) {
    if (is_host_) {
        std::uint32_t per_message = budget() / kConfirmedTickBytes;
        // Whom the tick waits for is news too: each machine can name the one
        // that holds everybody back.
        const std::uint8_t waiting = waiting_mask();
        for (auto& [id, link] : links_) {
            if (!link.machine) continue;
            if (!(link.sent_upto < complete_ || link.due || link.told_waiting != waiting ||
                  (link.ack < complete_ && now - link.last_sent >= kResend)))
                continue;
            Msg::ConfirmedInputs m{epoch_, input_ack_of(*link.machine), link.ack, waiting, {}};
            // Starts at the peer's acknowledgement, not at sent_upto, so each message repeats
            // whatever may have been lost.
            for (std::uint32_t t = link.ack; m.ticks.size() < per_message; ++t) {
                auto c = confirmed_.find(t);
                if (c == confirmed_.end()) break;
                m.ticks.push_back(c->second);
            }
            send(id, std::move(m));
            link.due = false;
            link.told_waiting = waiting;
            // Set even if the message filled up before complete_: the link.ack < complete_ test
            // above still gets the rest sent later.
            link.sent_upto = complete_;
            link.last_sent = now;
        }
        return;
    }
    auto it = links_.find(0);
    if (it == links_.end()) return;
    Link& link = it->second;
    bool unsent = unacked_.lower_bound(host_ack_) != unacked_.end();
    if (!(link.due || (unsent && now - link.last_sent >= kResend))) return;
    auto slots = my_slots();
    std::size_t per_message = std::min<std::size_t>(255, budget() / std::max<std::size_t>(1, 8 * slots.size()));
    Msg::ClientInputs m{epoch_, complete_, host_ack_, std::uint8_t(slots.size()), {}};
    std::size_t ticks = 0;
    // Stops at a gap, because the host numbers ticks by their position after m.first. With no
    // input left to send, the message still carries complete_ as the acknowledgement.
    for (auto u = unacked_.find(host_ack_);
         u != unacked_.end() && std::uint64_t(u->first) == std::uint64_t(host_ack_) + ticks && ticks < per_message &&
         u->second.size() == slots.size();
         ++u, ++ticks)
        m.inputs.insert(m.inputs.end(), u->second.begin(), u->second.end());
    send(0, std::move(m));
    link.due = false;
    link.last_sent = now;
}

// Taking next_take_ drives the run: it commits local input delay_ ticks ahead, so taking tick 0
// with a delay of 3 fills tick 3. An earlier tick is only looked up, for as long as prune() keeps
// it, and a later one gives nothing.
std::optional<TickInputs> Core::ready_inputs(std::uint32_t tick) {
    if (!running_ || ended_) return std::nullopt;
    if (tick < next_take_) {
        auto it = confirmed_.find(tick);
        if (it == confirmed_.end()) return std::nullopt;
        return it->second;
    }
    if (tick != next_take_) return std::nullopt;
    auto it = confirmed_.find(tick);
    if (it == confirmed_.end()) return std::nullopt;
    TickInputs out = it->second;
    // Must come before commit(), which would blank ticks below a freshly raised delay_ if
    // next_take_ were still 0.
    next_take_ = tick + 1;
    commit(std::uint64_t(tick) + delay_ + 1);
    prune();
    return out;
}

void Core::prune() {
    std::uint32_t keep = next_take_;
    if (is_host_) {
        // A peer that stopped acknowledging holds back at most a horizon of ticks.
        std::uint32_t floor = below(next_take_, lockstep::kHorizon);
        for (const auto& [id, link] : links_)
            if (link.machine) keep = std::min(keep, std::max(link.ack, floor));
    }
    // With keep at 990 and next_take_ at 1000, confirmed ticks stay from 926 on and hashes from
    // 360 on. below() stops at 0, so early in a run nothing is erased; a wrapped subtraction would
    // wipe the tables.
    confirmed_.erase(confirmed_.begin(), confirmed_.lower_bound(below(keep, kKeptInputs)));
    std::uint32_t hashes_from = below(next_take_, kKeptHashes);
    my_hashes_.erase(my_hashes_.begin(), my_hashes_.lower_bound(hashes_from));
    hashes_.erase(hashes_.begin(), hashes_.lower_bound(hashes_from));
}

void Core::auto_delay(Time now) {
    if (!config_.adaptive_delay || now - delay_checked_ < kDelayPeriod) return;
    delay_checked_ = now;
    auto r = rtt();
    if (!r) return;
    // A worst round trip of 80 ms plus the 15 ms margin is 95 ms, or 2.85 ticks, rounded up to 3.
    // The clamp precedes the cast because converting an out-of-range float to an integer is
    // undefined.
    float ticks = std::ceil(seconds_f32(*r + kRttMargin) / kTickSeconds);
    auto d = std::uint32_t(std::clamp(ticks, 0.0f, 255.0f));
    if (d > delay_) raise_delay(d);
}

void Core::raise_delay(std::uint32_t d) {
    if (!is_host_ || d <= delay_ || ended_) return;
    // A d of 12 with a max_delay of 8 gives 8. The ceiling is never below the current delay, so
    // this can't lower it.
    auto raised = std::uint8_t(std::min<std::uint32_t>(d, std::max(delay_, config_.max_delay)));
    // At the ceiling already: nothing to tell anyone.
    if (raised <= delay_) return;
    delay_ = raised;
    send_to_machines(Msg::SetDelay{delay_});
    event(NetEvent::DelayChanged{delay_});
}

Result<Ok, NetError> Core::start() {
    if (!is_host_) return Err(NetError::not_host());
    if (running_ || ended_) return Err(NetError::already_started());
    running_ = true;
    send_to_machines(Msg::Start{delay_});
    event(NetEvent::Started{delay_});
    // Taking tick t commits only up to t + delay_, so without this ticks 0 to delay_ - 1 would
    // never complete. running_ must already be set, since finalize() does nothing before that.
    commit(delay_);
    return Ok{};
}

void Core::client_start(const Msg::Start& m) {
    if (running_ || !welcomed_) return;
    // With a delay of 0 nothing would be committed up front, and tick 0 would wait for input that
    // is committed only once tick 0 is taken.
    delay_ = m.delay ? m.delay : 1;
    running_ = true;
    event(NetEvent::Started{delay_});
    commit(delay_);
}

Result<Ok, NetError> Core::restart() {
    if (!is_host_) return Err(NetError::not_host());
    if (ended_) return Ok{};
    // Reassigned slots change hands here, between runs; a slot with nothing pending keeps its
    // owner.
    for (std::size_t s = 0; s < kSlots; ++s) {
        if (pending_owners_[s]) {
            owners_[s] = pending_owners_[s];
            pending_owners_[s].reset();
        }
    }
    ++epoch_;
    reset_run();
    running_ = true;
    send_to_machines(Msg::Restart{delay_, epoch_});
    event(NetEvent::Restarted{delay_});
    commit(delay_);
    return Ok{};
}

void Core::client_restart(const Msg::Restart& m) {
    if (!welcomed_) return;
    epoch_ = m.epoch;
    delay_ = m.delay ? m.delay : 1;
    reset_run();
    running_ = true;
    event(NetEvent::Restarted{delay_});
    commit(delay_);
}

// Tick numbers begin again at 0, so entries left from the old run would be mistaken for the new
// one's. Owners, roster and delay_ stay. Call it before commit(), which relies on next_take_ being
// 0 to blank the opening ticks.
void Core::reset_run() {
    next_commit_ = next_take_ = complete_ = 0;
    confirmed_.clear();
    my_hashes_.clear();
    pending_.clear();
    hashes_.clear();
    desynced_.clear();
    unacked_.clear();
    host_ack_ = 0;
    waiting_ = 0;
    for (auto& [id, link] : links_) {
        link.ack = 0;
        link.sent_upto = 0;
        link.holding.reset();
        link.due = true;
    }
}

}  // namespace wux::net
