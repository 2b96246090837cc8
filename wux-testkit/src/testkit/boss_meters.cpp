/*
 * Draws four pictures of one size for a three-bar meter: a background with a frame and dark slots,
 * and one picture per bar, transparent elsewhere. Background and bars share the same row ranges
 * and margins, so a bar picture laid squarely over the background covers its slot exactly.
 */
#include "testkit/boss_meters.hpp"

#include <cstdint>
#include <string>

namespace wux::testkit {

namespace {

// RGB5A3: opaque 5-bit colour, or 3-bit alpha with 4-bit colour.
std::uint16_t opaque(int r, int g, int b) {
    return std::uint16_t(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
std::uint16_t clear(int r, int g, int b, int a) {
    // The top bit stays 0 to select the form with alpha: (20, 10, 30, 160) becomes 0x5101.
    return std::uint16_t(((a >> 5) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
}

struct Rows {
    int top, bottom;  // [top, bottom)
};
constexpr Rows kBodyBar{4, 13}, kLeftBar{16, 21}, kRightBar{24, 29};

FolderPicture picture(const std::string& name) {
    return {name, kMeterPictureWidth, kMeterPictureHeight,
            std::vector<std::uint16_t>(std::size_t(kMeterPictureWidth) * kMeterPictureHeight, clear(0, 0, 0, 0))};
}

// Shades the first and last row dark and leaves the sides light. Nothing is clipped, so the rows
// and columns must lie inside the picture.
void fill(FolderPicture& p, Rows rows, int left, int right, std::uint16_t light, std::uint16_t dark) {
    for (int y = rows.top; y < rows.bottom; ++y)
        for (int x = left; x < right; ++x)
            p.texels[std::size_t(y) * p.width + std::size_t(x)] = y == rows.top || y == rows.bottom - 1 ? dark : light;
}

}  // namespace

std::vector<FolderPicture> sample_boss_meter_pictures() {
    const int left = kMeterMargin, right = kMeterPictureWidth - kMeterMargin;
    FolderPicture back = picture("BODY_METER_BG1");
    // A dark frame round the three bars' slots.
    fill(back, {1, 31}, 2, kMeterPictureWidth - 2, clear(20, 10, 30, 160), opaque(200, 170, 90));
    // The slots overwrite the frame's texels, so they have to be drawn after it. Alpha 224 becomes
    // 7, the highest of the 3-bit range.
    for (Rows r : {kBodyBar, kLeftBar, kRightBar}) fill(back, r, left, right, clear(0, 0, 0, 224), clear(0, 0, 0, 224));
    FolderPicture body = picture("BODY_METER_FG1");
    fill(body, kBodyBar, left, right, opaque(220, 40, 30), opaque(140, 20, 20));
    FolderPicture head_left = picture("HEADL_METER_FG1");
    fill(head_left, kLeftBar, left, right, opaque(240, 170, 40), opaque(160, 100, 20));
    FolderPicture head_right = picture("HEADR_METER_FG1");
    fill(head_right, kRightBar, left, right, opaque(240, 170, 40), opaque(160, 100, 20));
    return {back, body, head_left, head_right};
}

}  // namespace wux::testkit
