/*
 * Corrects the game's session settings into ones the lockstep core can run with, and turns errors
 * into sentences for the player. An invite error nested in a network error supplies its own
 * sentence. In both text functions one kind breaks out of the switch to the final return, which
 * also gives any stray value a text.
 */
#include "net/net.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "formats/bytes.hpp"
#include "net/text.hpp"

namespace wux::net {

CoreConfig NetConfig::core() const {
    CoreConfig c;
    // Names and builds travel as UTF-8 text: anything else is repaired here
    // rather than sent as a message no peer can read.
    auto as_bytes = [](const std::string& s) {
        return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // Repaired before it is cut, so the 32 characters are counted on valid text.
    c.name = std::string(first_chars(utf8_lossy(as_bytes(name)), 32));
    c.build = utf8_lossy(as_bytes(build));
    c.timeout = timeout;
    c.input_timeout = input_timeout;
    c.checksum_every = checksum_every;
    c.adaptive_delay = adaptive_delay;
    c.local_slots = std::min<std::uint8_t>(local_slots, kSlots);
    c.min_delay = std::max<std::uint8_t>(min_delay, 1);
    // Built on the corrected minimum: a min_delay of 5 with a max_delay of 2 gives 5 for both, so
    // the range is never inverted.
    c.max_delay = std::max(c.min_delay, max_delay);
    return c;
}

std::string InviteError::text() const {
    switch (kind) {
        case Kind::NotInvite: return "not a game invite (it should start with \"WUX\")";
        case Kind::Protocol:
            return fmt::format(
                "this invite is for network protocol {}; this build speaks protocol {}: both "
                "players need the same game version",
                theirs, ours);
        case Kind::Damaged: break;
    }
    return "the invite code is damaged (copy it again, whole)";
}

std::string NetError::text() const {
    switch (kind) {
        case Kind::Invite: return invite.text();
        case Kind::Start: return fmt::format("couldn't start networking: {}", start);
        case Kind::NotHost: return "only the host can do that";
        case Kind::TooLarge:
            return fmt::format("the control payload is {} bytes; one message carries at most {}", bytes,
                               kMaxControlPayload);
        case Kind::AlreadyStarted: break;
    }
    return "the game has already started";
}

}  // namespace wux::net
