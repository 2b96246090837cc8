/*
 * Feeds arbitrary bytes to the invite decoder, and aborts if an address it accepts comes back
 * different after being encoded and decoded again.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/invite.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto addr = wux::net::invite::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!addr) {
        (void)addr.error().text();
        return 0;
    }
    auto again = wux::net::invite::decode(wux::net::invite::encode(*addr));
    if (!again || !(*again == *addr)) std::abort();
    return 0;
}
