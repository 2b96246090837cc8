/*
 * Loads the little-endian sound catalog: three counts and three offsets lead to the mode, bank and
 * sound tables. Each table is checked against the file length before it is read, and the links
 * between tables are checked once all three are loaded. Lookups then rely on those links:
 * `find_sound` walks the sound range of each bank, `find_bank` gives an index, and `bank_sounds`
 * turns such an index into a view of the shared sound table.
 */
#include "formats/audio/catalog.hpp"

#include <fmt/format.h>

namespace wux::formats {

namespace {

constexpr std::uint64_t kHeader = 24;
constexpr std::uint64_t kBankRecord = 44;
constexpr std::uint64_t kSoundRecord = 28;
constexpr std::uint64_t kGroupSlot = 292;
// A mode record always has room for 32 groups, whatever its count says: 20 + 32 * 292 = 9364
// bytes.
constexpr std::uint64_t kModeRecord = 20 + 32 * kGroupSlot;
constexpr std::size_t kNameMatch = 15;

std::string name16(const std::uint8_t* p) { return cstr_lossy(Bytes(p, 16)); }

}  // namespace

std::string CatalogBank::path() const { return fmt::format("AUDIO/{}.VBK", name); }

Result<AudioCatalog, AudioError> AudioCatalog::parse(Bytes data) {
    const std::uint64_t len = data.size();
    if (len < kHeader) return Err(AudioError::truncated(0, kHeader));
    const std::uint64_t mode_count = le32(data, 0);
    const std::uint64_t bank_count = le32(data, 4);
    const std::uint64_t sound_count = le32(data, 8);
    const std::uint64_t mode_offset = le32(data, 12);
    const std::uint64_t bank_offset = le32(data, 16);
    const std::uint64_t sound_offset = le32(data, 20);

    AudioCatalog cat;
    const std::uint64_t banks_end = bank_offset + kBankRecord * bank_count;
    // This check also limits the reserve below, since a count can't exceed what the file has bytes
    // for.
    if (banks_end > len) return Err(AudioError::truncated(bank_offset, banks_end));
    cat.banks.reserve(std::size_t(bank_count));
    for (std::uint64_t i = 0; i < bank_count; ++i) {
        const std::uint8_t* p = data.data() + bank_offset + kBankRecord * i;
        // The record stores the count (offset 36) before the first index (offset 38), the reverse
        // of the struct's order, so the two reads are swapped.
        cat.banks.push_back({name16(p), name16(p + 16), le16(p + 38), le16(p + 36)});
    }

    const std::uint64_t sounds_end = sound_offset + kSoundRecord * sound_count;
    if (sounds_end > len) return Err(AudioError::truncated(sound_offset, sounds_end));
    cat.sounds.reserve(std::size_t(sound_count));
    for (std::uint64_t i = 0; i < sound_count; ++i) {
        const std::uint8_t* p = data.data() + sound_offset + kSoundRecord * i;
        const std::uint32_t word = le32(p + 16);
        // The high half is the bank and the low 12 bits the call: 0x00030012 gives bank 3, call
        // 18. Bits 12 to 15 are ignored.
        cat.sounds.push_back({name16(p), std::uint16_t(word >> 16), std::uint16_t(word & 0xFFF), lef32(p + 20)});
    }

    for (std::uint64_t m = 0; m < mode_count; ++m) {
        const std::uint64_t start = mode_offset + kModeRecord * m;
        const std::uint64_t end = start + kModeRecord;
        if (end > len) return Err(AudioError::truncated(start, end));
        const std::uint8_t* p = data.data() + start;
        const std::uint32_t group_count = le32(p + 16);
        // More than 32 groups would run past the record, whose length is all that was checked
        // above.
        if (group_count > 32) return Err(AudioError::invalid("audio mode has more than 32 groups"));
        AudioMode mode;
        mode.groups.reserve(group_count);
        for (std::uint32_t g = 0; g < group_count; ++g) {
            const std::uint8_t* s = p + 20 + kGroupSlot * g;
            const std::uint32_t n = le32(s + 24);
            // 64 bank numbers end at 28 + 4 * 64 = 284, inside the 292-byte slot.
            if (n > 64) return Err(AudioError::invalid("audio group has more than 64 banks"));
            AudioGroup group;
            group.banks.reserve(n);
            for (std::uint32_t b = 0; b < n; ++b) group.banks.push_back(le32(s + 28 + 4 * b));
            group.name = name16(s);
            mode.groups.push_back(std::move(group));
        }
        mode.name = name16(p);
        cat.modes.push_back(std::move(mode));
    }

    if (auto v = cat.validate(); !v) return Err(std::move(v.error()));
    return cat;
}

// Needs all tables filled, and stops at the first broken link. Code that edits a catalog should
// run it again before using `bank_sounds`.
Result<Ok, AudioError> AudioCatalog::validate() const {
    for (const AudioMode& m : modes)
        for (const AudioGroup& g : m.groups)
            for (std::uint32_t b : g.banks)
                if (b >= banks.size()) return Err(AudioError::invalid("audio group names a bank that doesn't exist"));
    for (const CatalogSound& s : sounds)
        if (s.bank >= banks.size()) return Err(AudioError::invalid("sound names a bank that doesn't exist"));
    for (const CatalogBank& b : banks)
        if (std::uint64_t(b.first_sound) + b.sound_count > sounds.size())
            return Err(AudioError::invalid("bank's sounds run past the sound table"));
    return Ok{};
}

// Gives the first match in bank order, or null. The pointer leads into `sounds`, so it is valid
// only while that vector is left unchanged.
const CatalogSound* AudioCatalog::find_sound(std::string_view name) const {
    // Both sides are cut to 15 bytes, so a longer name still matches a stored one that agrees up
    // to there.
    const std::string_view want = name.substr(0, kNameMatch);
    for (const CatalogBank& b : banks) {
        for (std::size_t i = b.first_sound; i < std::size_t(b.first_sound) + b.sound_count && i < sounds.size(); ++i) {
            if (std::string_view(sounds[i].name).substr(0, kNameMatch) == want) return &sounds[i];
        }
    }
    return nullptr;
}

std::optional<std::size_t> AudioCatalog::find_bank(std::string_view name) const {
    // The first bank to match by either name wins, so an earlier bank's name beats a later bank's
    // alias.
    for (std::size_t i = 0; i < banks.size(); ++i)
        if (ascii_iequal(name, banks[i].alias) || ascii_iequal(name, banks[i].name)) return i;
    return std::nullopt;
}

std::span<const CatalogSound> AudioCatalog::bank_sounds(std::size_t bank) const {
    // `at` throws for a bad bank index, but `subspan` checks nothing, so the bank's range must
    // have passed `validate`.
    const CatalogBank& b = banks.at(bank);
    return std::span<const CatalogSound>(sounds).subspan(b.first_sound, b.sound_count);
}

}  // namespace wux::formats
