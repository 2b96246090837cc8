#pragma once
// Invite codes: the text a host hands its friends so that they can join. It
// carries the host endpoint's address in a form that survives a clipboard or a
// chat: "WUX2-" and the base32 text of a small, CRC-checked byte block.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes.hpp"
#include "net/endpoint.hpp"
#include "net/net.hpp"
#include "formats/result.hpp"

namespace wux::net::invite {

std::string encode(const EndpointAddr& addr);
Result<EndpointAddr, InviteError> decode(std::string_view text);

// The building blocks, exposed for tests.
std::uint16_t crc16(Bytes bytes);  // CRC-16/CCITT-FALSE
std::string base32(Bytes bytes);   // RFC 4648 alphabet, upper case, no padding

}  // namespace wux::net::invite
