#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto msg = wux::net::Msg::decode(wux::Bytes(data, size));
    if (!msg) return 0;
    // Whatever decodes encodes to bytes that decode to the same message.
    auto bytes = msg->encode();
    auto again = wux::net::Msg::decode(bytes);
    if (!again || !(*again == *msg)) std::abort();
    return 0;
}
