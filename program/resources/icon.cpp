// QIMWICON: an old page with a deleted line (red) behind a new page with an added line (green).
// One 32x32 image in the 16 colours of the standard palette, and the same picture as shapes, from
// which the icon files of the desktop and the installer draw it at every size they hold.
#include <algorithm>
#include <array>
#include <cmath>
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

// The picture as shapes, in the pixels of the 32x32 image (inclusive ranges).
constexpr std::uint8_t kBlack = 0, kGreen = 2, kSilver = 7, kGrey = 8, kRed = 9, kWhite = 15;

struct Page {
    int left, top, right, bottom;  // the outline's outer edge
    int fold;                      // the folded corner's side, the outline included
};
struct Line {
    int y, x0, x1;
    std::uint8_t colour;
};
struct Mark {
    int x, y0, y1;  // the change mark's upright stroke, before its line
    std::uint8_t colour;
};

constexpr Page kOldPage = {1, 1, 18, 23, 6};
constexpr Line kOldLines[] = {
    {5, 4, 12, kGrey},  {8, 4, 11, kGrey},  {11, 3, 11, kRed},
    {14, 4, 11, kGrey}, {17, 4, 11, kGrey}, {20, 4, 11, kGrey},
};
constexpr Mark kOldMark = {3, 10, 12, kRed};
constexpr Page kNewPage = {12, 8, 30, 30, 6};
constexpr Line kNewLines[] = {
    {13, 15, 24, kGrey}, {16, 15, 29, kGrey}, {19, 14, 28, kGreen},
    {22, 15, 27, kGrey}, {25, 15, 29, kGrey}, {28, 15, 24, kGrey},
};
constexpr Mark kNewMark = {14, 18, 20, kGreen};

class Canvas {
  public:
    explicit Canvas(int size)
        : size_(size), scale_(size / 32.0), pixels_(static_cast<std::size_t>(size * size), 0xFF) {
        // Outlines and lines keep a whole number of pixels; a quarter thinner than the picture
        // grows, so that a large icon is not drawn in bars.
        stroke_ = std::max(1, static_cast<int>(std::lround(scale_ * 0.75)));
    }

    // The first pixel of the 32x32 image's column or row c.
    int At(int c) const { return static_cast<int>(std::lround(c * scale_)); }

    void Fill(int x0, int y0, int x1, int y1, std::uint8_t colour) {
        for (int y = std::max(0, y0); y <= std::min(size_ - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(size_ - 1, x1); ++x)
                pixels_[static_cast<std::size_t>(y * size_ + x)] = colour;
    }

    void Draw(const Page& page) {
        const int left = At(page.left), top = At(page.top);
        const int right = At(page.right + 1) - 1, bottom = At(page.bottom + 1) - 1;
        const int fold_left = right + 1 - At(page.fold), fold_bottom = top + At(page.fold) - 1;
        const int w = stroke_;
        Fill(left, top, right, bottom, kBlack);
        Fill(left + w, top + w, right - w, bottom - w, kWhite);
        // The corner: cut off above its diagonal, folded over below it.
        for (int y = top; y <= fold_bottom; ++y) {
            for (int x = fold_left; x <= right; ++x) {
                const int dx = x - fold_left, dy = y - top;
                std::uint8_t colour = dx > dy                                    ? 0xFF
                                      : dy - dx < w                              ? kBlack
                                      : x < fold_left + w || y > fold_bottom - w ? kBlack
                                                                                 : kSilver;
                pixels_[static_cast<std::size_t>(y * size_ + x)] = colour;
            }
        }
    }

    // A line's rows: as thick as an outline, centred on the row it stands on in the small image.
    int LineTop(int y) const {
        return static_cast<int>(std::lround((y + 0.5) * scale_ - stroke_ / 2.0));
    }

    // The lines of a page: the change line always, a grey line only where it touches no line
    // drawn before it, which leaves some out in the smallest sizes.
    template <std::size_t N>
    void Draw(const Line (&lines)[N], const Mark& mark) {
        std::vector<int> drawn;
        auto draw = [&](const Line& line) {
            const int y = LineTop(line.y);
            for (int other : drawn)
                if (y <= other + stroke_ && other <= y + stroke_) return;
            drawn.push_back(y);
            Fill(At(line.x0), y, At(line.x1 + 1) - 1, y + stroke_ - 1, line.colour);
        };
        for (const Line& line : lines)
            if (line.colour == mark.colour) draw(line);
        const int x = At(mark.x);
        Fill(x, At(mark.y0), x + stroke_ - 1, At(mark.y1 + 1) - 1, mark.colour);
        for (const Line& line : lines)
            if (line.colour != mark.colour) draw(line);
    }

    std::vector<std::uint8_t> Take() { return std::move(pixels_); }

  private:
    int size_;
    double scale_;
    int stroke_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace

const win::IconResource kQimwIcon = {32, 32, kPalette, kPixels.data()};

IconImage DrawQimwIcon(int size) {
    Canvas canvas(size);
    canvas.Draw(kOldPage);
    canvas.Draw(kOldLines, kOldMark);
    canvas.Draw(kNewPage);
    canvas.Draw(kNewLines, kNewMark);
    return IconImage{size, canvas.Take()};
}

}  // namespace qimw
