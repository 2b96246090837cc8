/*
 * Supplies the in-play texts and the names of the voice lines that go with them. One table pairs
 * each hint's text group with its voice; one function turns the table into text groups, the other
 * into a list of voice names, so a row added there reaches both. Names and captions that no hint
 * speaks are appended straight to the text file after the hints.
 */
#include "testkit/sample_hints.hpp"

#include <bit>
#include <cstdint>
#include <utility>

namespace wux::testkit {

namespace {

// Text group, its lines, and the voice line the hint speaks.
struct SampleHint {
    // Key and voice point at string literals, so they stay valid after the table that held them is
    // gone.
    const char* key;
    std::vector<std::string> lines;
    const char* voice;
};

// Builds a fresh table on every call, which is why one caller may move the lines out of its rows
// without emptying them for the other. Lines with %s or %d are format strings: the number and
// order of their placeholders must survive any rewording.
std::vector<SampleHint> hints() {
    return {
        {"USEKEYOPENDOOR", {"%s %s, walk into a locked", "door to open it with a key."}, "S_USEKEY"},
        {"USEKEYOPENCHEST", {"%s %s, you found a key!", "Keys open locked doors and chests."}, "S_USEKEY2"},
        {"FULLOFBOMBS", {"You can carry no more potions."}, "S_MAGICFULL"},
        {"FULLOFKEYS", {"You can carry no more keys."}, "S_KEYFULL"},
        {"COLLECTMAGICFIRST", {"Pick up a potion first", "to use magic."}, "S_COLLECTPOT"},
        {"USEMAGIC2", {"Press magic to use a potion."}, "S_USEMAGIC2"},
        {"THROWMAGIC", {"Hold magic and let go", "to throw a potion."}, "S_THROWMAGIC"},
        {"MAGICSHIELD", {"Magic while turbo is held", "raises a shield."}, "S_SHIELDMAGIC"},
        {"SAVEKEYS", {"Keep your keys", "for the doors ahead."}, "S_SAVEKEYS"},
        {"TRANSPORTERSMOVEYOU", {"Transporters move you", "across the level."}, "S_TRANSPORTER"},
        {"HOWTOEXIT", {"Every hero must stand", "in the same exit."}, "S_SAMEEXIT"},
        {"EATMEAT", {"Meat gives back health."}, "S_MEATGIVES"},
        {"EATFRUIT", {"Fruit gives back a little health."}, "S_FRUITGIVES"},
        {"SHOOTPOTIONLESSER", {"A potion shot on the floor", "bursts weaker."}, "S_SHOOTINGMAGIC"},
        {"COLLECTGOLD", {"Collect gold to buy", "at the shop."}, "S_COLLECTGOLD"},
        {"FOUNDSECRETWALLS", {"Some walls give way", "after many blows."}, "S_MULTIPLEHITS"},
        {"AVOIDOBJECTS", {"Keep away from traps."}, "S_AVOID"},
        {"WOODBARREL", {"Some barrels hide things."}, "S_SOMEBARRELS"},
        {"POISONEDFOOD", {"That food was poisoned!"}, "S_POISONEDFOOD"},
        {"HEALTHFULL", {"Your health is full."}, "S_HEALTHFULL"},
        {"GENSCARRY", {"Break the generators", "to stop the monsters."}, "S_GENSCARRY"},
        {"EXPDESTROY", {"Blasts destroy what lies near."}, "S_EXPDSTITMS"},
        {"GASPOISON", {"Gas spoils food."}, "S_GASFOODBAD"},
        {"CHESTSEXPL", {"Some chests explode!"}, "S_CHESTSEXPL"},
        {"DEFEATGAR", {"Defeat the gargoyle for gold."}, "S_DEFGRG4GLD"},
        {"USEMAGIC", {"Use magic against crowds."}, "S_USEMAGIC"},
        {"DEATHDRAINEXP", {"The Death drains experience."}, "S_DEATHDRAINXP"},
        {"DEATHDRAINHEALTH", {"The Death drains health."}, "S_DEATHDRAINS"},
        {"DEATHDIEEXP", {"The Death leaves once full", "of experience."}, "S_DIESAFTERXP"},
        {"DEATHDIEHEALTH", {"The Death leaves once full", "of health."}, "S_DIESAFTER"},
        {"LEVELUP", {"%s %s reaches level %d!"}, "S_GAINEDLEVEL"},
        {"SPEEDUP", {"You run faster for a while."}, "S_SPEEDUPVOX"},
        {"MAGICUP", {"Your magic grows stronger."}, "S_XMAGIC"},
        {"INVULNERABILITY", {"Nothing can hurt you for a while."}, "S_INVULVOX"},
        {"THREEWAYS", {"You shoot three ways."}, "S_3WAYSHOTVOX"},
        {"FIREBREATHE", {"Attack to breathe fire."}, "S_FIREBRVOX"},
    };
}

// Keeps the float's bit pattern instead of converting its value: 0.5f becomes 0x3F000000, where a
// plain cast would give 0.
std::uint32_t scale_bits(float scale) { return std::bit_cast<std::uint32_t>(scale); }

}  // namespace

// Only appends, so a second call on the same spec would add every group again.
void add_sample_hint_texts(TextRomSpec& english) {
    const std::uint32_t hint_scale = scale_bits(0.5f);
    // The temporary table lives until the loop ends, and the non-const reference lets the lines be
    // moved rather than copied.
    for (SampleHint& h : hints()) english.groups.push_back({h.key, std::move(h.lines), hint_scale, {}});
    english.groups.push_back({"PLAYER_COLOR", {"Yellow", "Blue", "Red", "Green"}, 0, {}});
    // Seventeen names, Warrior at 0 to Summoner at 16; inserting one in the middle shifts the
    // position of those after it.
    english.groups.push_back(
        {"PLAYER_CLASS",
         {"Warrior", "Valkyrie", "Wizard", "Archer", "Dwarf", "Knight", "Sorceress", "Jester", "Minotaur", "Falconess",
          "Jackal", "Tigress", "Ogre", "Unicorn", "Medusa", "Hyena", "Summoner"},
         0,
         {}});
    // Drawn at the hints' scale but kept out of their table, so it adds no voice name.
    english.groups.push_back({"VIMO", {"The creature within you stirs."}, hint_scale, {}});
    // The wizard after the arena's boss, then his word on the party's runes.
    const std::uint32_t caption_scale = scale_bits(1.0f);
    english.groups.push_back(
        {"CHIMERA_SPEECH", {"The beast is beaten, heroes.", "Its realm is free once more."}, caption_scale, {}});
    // The four phrases follow the party's progress from no runestones to all of them, with 1B
    // between 1 and 2.
    english.groups.push_back({"RUNE_PHRASE0", {"Seek the runestones of this realm."}, caption_scale, {}});
    english.groups.push_back({"RUNE_PHRASE1", {"Some of its runestones are yours."}, caption_scale, {}});
    english.groups.push_back({"RUNE_PHRASE1B", {"Few of its runestones remain hidden."}, caption_scale, {}});
    english.groups.push_back({"RUNE_PHRASE2", {"Every runestone of this realm is yours."}, caption_scale, {}});
}

// Returns one name per hint in table order, without removing duplicates: two hints sharing a voice
// would list it twice.
std::vector<std::string> sample_hint_voices() {
    std::vector<std::string> out;
    for (const SampleHint& h : hints()) out.emplace_back(h.voice);
    return out;
}

}  // namespace wux::testkit
