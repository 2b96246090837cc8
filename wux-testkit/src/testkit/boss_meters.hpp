#pragma once
// The sample boss's meter pictures, kept in its model folder's texture bank:
// one see-through frame (BODY_METER_BG1) holding three bars, the body's
// (BODY_METER_FG1) over the left and the right head's (HEADL_, HEADR_),
// each 256 x 32 with the bars 8 in from either side.
#include <vector>

#include "testkit/class_folders.hpp"

namespace wux::testkit {

inline constexpr std::uint16_t kMeterPictureWidth = 256;
inline constexpr std::uint16_t kMeterPictureHeight = 32;
inline constexpr std::int16_t kMeterMargin = 8;

std::vector<FolderPicture> sample_boss_meter_pictures();

}  // namespace wux::testkit
