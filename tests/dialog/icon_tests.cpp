// QIMWICON drawn at the sizes of the icon files: the dialog's own image at 32 pixels, and at every
// size both pages with their coloured change lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "qimw_resources.h"

namespace {

TEST(QimwIconTest, DrawnAtThirtyTwoPixelsIsTheDialogsIcon) {
    const qimw::IconImage drawn = qimw::DrawQimwIcon(32);
    ASSERT_EQ(qimw::kQimwIcon.width, 32);
    ASSERT_EQ(qimw::kQimwIcon.height, 32);
    ASSERT_EQ(drawn.pixels.size(), 32u * 32u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(drawn.pixels[y * 32 + x], qimw::kQimwIcon.pixels[y * 32 + x])
                << "pixel " << x << "," << y;
}

TEST(QimwIconTest, EverySizeShowsBothPagesAndBothChangeLines) {
    constexpr std::uint8_t kBlack = 0, kGreen = 2, kRed = 9, kWhite = 15, kClear = 0xFF;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const qimw::IconImage drawn = qimw::DrawQimwIcon(size);
        ASSERT_EQ(drawn.pixels.size(), static_cast<std::size_t>(size * size));
        auto at = [&](int x, int y) { return drawn.pixels[y * size + x]; };
        auto count = [&](std::uint8_t colour) {
            return std::count(drawn.pixels.begin(), drawn.pixels.end(), colour);
        };
        EXPECT_TRUE(std::all_of(drawn.pixels.begin(), drawn.pixels.end(),
                                [](std::uint8_t p) { return p < 16 || p == kClear; }));
        // The old page's folded corner and the ground beside the pages are clear.
        EXPECT_EQ(at(size - 1, 0), kClear);
        EXPECT_EQ(at(0, size - 1), kClear);
        EXPECT_GT(count(kBlack), 0);
        EXPECT_GT(count(kWhite), size * size / 4);
        // A change line is as long in every size: some 9 of 32 columns for the deleted one.
        EXPECT_GE(count(kRed), size * 8 / 32);
        EXPECT_GE(count(kGreen), size * 14 / 32);
    }
}

}  // namespace
