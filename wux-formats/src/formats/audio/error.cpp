/*
 * Turns an AudioError into readable text by visiting its variant; the visitor has an overload for
 * each alternative, so a new alternative with no matching overload stops the build.
 */
#include "formats/audio/error.hpp"

#include <fmt/format.h>

namespace wux::formats {

std::string AudioError::text() const {
    struct Visitor {
        std::string operator()(const Truncated& t) const { return t.text(); }
        std::string operator()(const WrongMagic& m) const { return fmt::format("not a {} file", m.tag); }
        std::string operator()(const BankVersion& b) const {
            // Pads to eight hex digits, so word 0x10 prints as 0x00000010; the codec message below
            // prints 0x10.
            return fmt::format("unsupported bank version 0x{:08X}", b.word);
        }
        std::string operator()(const StreamCodec& c) const {
            return fmt::format("unsupported stream codec 0x{:X}", c.word);
        }
        std::string operator()(const MissingSample& m) const {
            return fmt::format("call plays sample {}, but the bank has {}", m.index, m.count);
        }
        std::string operator()(const Invalid& i) const { return i.message; }
    };
    return std::visit(Visitor{}, v);
}

}  // namespace wux::formats
