/*
 * Builds player-data files in which a float that was read shows the offset it came from.
 */
#include "testkit/pdata_writer.hpp"

#include "testkit/byte_writer.hpp"
#include "testkit/chunk_writer.hpp"

namespace wux::testkit {

std::vector<std::uint8_t> pdat_chunk(std::size_t length) {
    ByteWriter w;
    while (w.size() + 4 <= length) w.lef32(float(w.size()));
    // A length of 10 gives 0.0, 4.0 and two zero bytes.
    w.zeros(length - w.size());
    return std::move(w.bytes);
}

std::vector<std::uint8_t> pdata_file(std::size_t length) {
    ChunkWriter w;
    w.add("PDAT", 1, pdat_chunk(length));
    return w.finish();
}

}  // namespace wux::testkit
