#pragma once
// The sample copy's in-play texts: a group of TEXT/ENGLISH.ROM for every
// tutorial hint (with the heroes' colour and class names they fill in), the
// wizard's captions after the arena's boss, and the hints' voice lines,
// which the sound catalog holds as voice lines of its own.
#include <string>
#include <vector>

#include "testkit/text_writer.hpp"

namespace wux::testkit {

// Adds the hint, name and caption groups to the game's text file.
void add_sample_hint_texts(TextRomSpec& english);

// The announcer's lines the hints speak.
std::vector<std::string> sample_hint_voices();

}  // namespace wux::testkit
