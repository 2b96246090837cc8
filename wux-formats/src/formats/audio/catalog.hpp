#pragma once
// The sound catalog (AUDIO/AUDATPS2.ROM, little-endian): which banks exist and
// which named sound lives in which bank under which call number.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/audio/error.hpp"
#include "formats/bytes.hpp"
#include "formats/result.hpp"

namespace wux::formats {

struct AudioGroup {
    std::string name;
    std::vector<std::uint32_t> banks;
};

struct AudioMode {
    std::string name;
    std::vector<AudioGroup> groups;
};

struct CatalogBank {
    std::string name;
    std::string alias;
    std::uint16_t first_sound = 0;
    std::uint16_t sound_count = 0;
    // The bank file's disc path, from its name (not its alias).
    std::string path() const;
};

struct CatalogSound {
    std::string name;
    std::uint16_t bank = 0;
    std::uint16_t call = 0;  // 12 bits
    float length = 0.0f;     // seconds
};

struct AudioCatalog {
    std::vector<AudioMode> modes;
    std::vector<CatalogBank> banks;
    std::vector<CatalogSound> sounds;

    static Result<AudioCatalog, AudioError> parse(Bytes data);
    // The cross-checks between the tables; run by `parse`.
    Result<Ok, AudioError> validate() const;

    // Names match on their first 15 bytes, case-sensitively, searched bank by
    // bank; a sound outside every bank's range is never found.
    const CatalogSound* find_sound(std::string_view name) const;
    // Alias or name, ignoring ASCII case.
    std::optional<std::size_t> find_bank(std::string_view name) const;
    // The caller passes an index below the bank count (validated ranges).
    std::span<const CatalogSound> bank_sounds(std::size_t bank) const;
};

}  // namespace wux::formats
