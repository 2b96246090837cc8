/*
 * Holds one of several failure causes in a variant, each carrying the data its message needs.
 * Converting constructors let a reader hand back a bare cause where an AudioError is expected, and
 * two errors are equal only when they hold the same cause with equal contents.
 */
#pragma once
// The one error of the audio readers (catalog, bank, DSP-ADPCM header, stream).
#include <cstdint>
#include <string>
#include <variant>

#include "formats/truncated.hpp"

namespace wux::formats {

struct AudioError {
    struct WrongMagic {
        std::string tag;  // the expected four-character tag
        bool operator==(const WrongMagic&) const = default;
    };
    struct BankVersion {
        std::uint32_t word = 0;
        bool operator==(const BankVersion&) const = default;
    };
    struct StreamCodec {
        std::uint32_t word = 0;
        bool operator==(const StreamCodec&) const = default;
    };
    struct MissingSample {
        std::uint64_t index = 0;
        std::uint64_t count = 0;
        bool operator==(const MissingSample&) const = default;
    };
    struct Invalid {
        std::string message;
        bool operator==(const Invalid&) const = default;
    };
    using Variant = std::variant<Truncated, WrongMagic, BankVersion, StreamCodec, MissingSample, Invalid>;

    Variant v;

    // These constructors must stay implicit: truncated() and invalid() return a bare alternative
    // and rely on the conversion.
    AudioError(Truncated t) : v(t) {}
    AudioError(WrongMagic m) : v(std::move(m)) {}
    AudioError(BankVersion b) : v(b) {}
    AudioError(StreamCodec c) : v(c) {}
    AudioError(MissingSample m) : v(m) {}
    AudioError(Invalid i) : v(std::move(i)) {}

    // The range is the bytes a reader needed, end exclusive: a 20-byte stream file gives {0, 40}.
    static AudioError truncated(std::uint64_t start, std::uint64_t end) { return Truncated{start, end}; }
    static AudioError invalid(std::string message) { return Invalid{std::move(message)}; }

    std::string text() const;
    bool operator==(const AudioError&) const = default;
};

}  // namespace wux::formats
