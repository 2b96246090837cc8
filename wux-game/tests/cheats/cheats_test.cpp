#include <gtest/gtest.h>

#include "game/cheats/cheats.hpp"

using namespace wux;

TEST(SecretCharacter, CodeNamesTrimmedAndInAnyCase) {
    const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
        {"COPPER", "COPPER"},
        {"copper", "COPPER"},
        {" \tCoPpEr\n", "COPPER"},
        {"\xc2\xa0"
         "summit"
         "\xe3\x80\x80",
         "SUMMIT"},                // no-break and ideographic spaces
        {"HIDDEN", std::nullopt},  // excluded from the lookup
        {"COPPE", std::nullopt},
        {"COPPERS", std::nullopt},
        {"CO PPER", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, code] : cases) {
        const auto row = cheats::secret_character(name);
        EXPECT_EQ(row ? std::optional<std::string_view>(row->code) : std::nullopt, code) << name;
    }
}

TEST(SecretCharacter, TableAndVariants) {
    int excluded = 0;
    for (const auto& row : cheats::SECRET_CHARACTERS) {
        EXPECT_EQ(row.code.size(), 6u);
        EXPECT_EQ(row.folder.size(), 3u);
        EXPECT_LT(row.class_, 8u);
        excluded += row.excluded;
    }
    EXPECT_EQ(excluded, 1);
    EXPECT_EQ(cheats::variant(cheats::SECRET_CHARACTERS[0]), "REDGEI");
    EXPECT_EQ(cheats::variant(cheats::SECRET_CHARACTERS[25]), "YELSUM");
    cheats::SecretCharacter wrapped = cheats::SECRET_CHARACTERS[0];
    wrapped.colour = 5;  // only the low two bits count
    EXPECT_EQ(cheats::variant(wrapped), "BLUGEI");
}
