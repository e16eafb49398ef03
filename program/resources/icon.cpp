// QIMWICON: an old page with a deleted line (red) behind a new page with an added line (green).
// One 32x32 image in the 16 colours of the standard palette.
#include <array>
#include <cstdint>

#include "qimw_resources.h"

namespace qimw {
namespace {

// The standard 16-colour palette, as 0xAARRGGBB.
constexpr std::uint32_t kPalette[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// One character per pixel: a hexadecimal palette index, or '.' for a transparent pixel.
constexpr const char* kArt[32] = {
    "................................", ".0000000000000..................",
    ".0FFFFFFFFFFF00.................", ".0FFFFFFFFFFF070................",
    ".0FFFFFFFFFFF0770...............", ".0FF88888888807770..............",
    ".0FFFFFFFFFFF000000.............", ".0FFFFFFFFFFFFFFFF0.............",
    ".0FF8888888800000000000000......", ".0FFFFFFFFFF0FFFFFFFFFFFF00.....",
    ".0F9FFFFFFFF0FFFFFFFFFFFF070....", ".0F9999999990FFFFFFFFFFFF0770...",
    ".0F9FFFFFFFF0FFFFFFFFFFFF07770..", ".0FFFFFFFFFF0FF8888888888000000.",
    ".0FF888888880FFFFFFFFFFFFFFFFF0.", ".0FFFFFFFFFF0FFFFFFFFFFFFFFFFF0.",
    ".0FFFFFFFFFF0FF8888888888888880.", ".0FF888888880FFFFFFFFFFFFFFFFF0.",
    ".0FFFFFFFFFF0F2FFFFFFFFFFFFFFF0.", ".0FFFFFFFFFF0F222222222222222F0.",
    ".0FF888888880F2FFFFFFFFFFFFFFF0.", ".0FFFFFFFFFF0FFFFFFFFFFFFFFFFF0.",
    ".0FFFFFFFFFF0FF8888888888888FF0.", ".000000000000FFFFFFFFFFFFFFFFF0.",
    "............0FFFFFFFFFFFFFFFFF0.", "............0FF8888888888888880.",
    "............0FFFFFFFFFFFFFFFFF0.", "............0FFFFFFFFFFFFFFFFF0.",
    "............0FF8888888888FFFFF0.", "............0FFFFFFFFFFFFFFFFF0.",
    "............0000000000000000000.", "................................",
};

constexpr std::array<std::uint8_t, 32 * 32> Pixels() {
    std::array<std::uint8_t, 32 * 32> out{};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            char c = kArt[y][x];
            out[y * 32 + x] = c == '.'                 ? 0xFF
                              : (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0')
                                                       : static_cast<std::uint8_t>(c - 'A' + 10);
        }
    }
    return out;
}

constexpr std::array<std::uint8_t, 32 * 32> kPixels = Pixels();

}  // namespace

const win::IconResource kQimwIcon = {32, 32, kPalette, kPixels.data()};

}  // namespace qimw
