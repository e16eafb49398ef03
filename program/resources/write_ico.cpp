// Writes QIMWICON as an icon file for the Windows program's resources: one 32x32 image in 16
// colours, its transparent pixels cleared in the AND mask.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "qimw_resources.h"

namespace {

void Put16(std::vector<unsigned char>& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Rows of stride bytes from the bottom row up, each pixel set into its row by put.
template <class Put>
void PutRows(std::vector<unsigned char>& out, const win::IconResource& icon, int stride, Put put) {
    for (int y = icon.height - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < icon.width; ++x) put(row, x, icon.pixels[y * icon.width + x]);
        out.insert(out.end(), row.begin(), row.end());
    }
}

// The icon file's bytes: the directory of one icon with one image, then the image itself.
std::vector<unsigned char> IconFile(const win::IconResource& icon) {
    const int width = icon.width;
    const int height = icon.height;
    const int xor_stride = (width * 4 + 31) / 32 * 4;  // 4 bits a pixel, rows in whole DWORDs
    const int and_stride = (width + 31) / 32 * 4;      // 1 bit a pixel
    const std::uint32_t image_bytes =
        40 + 16 * 4 + static_cast<std::uint32_t>((xor_stride + and_stride) * height);

    std::vector<unsigned char> out;
    // The directory: one icon, one image.
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    out.push_back(static_cast<unsigned char>(width == 256 ? 0 : width));
    out.push_back(static_cast<unsigned char>(height == 256 ? 0 : height));
    out.push_back(16);  // colours
    out.push_back(0);
    Put16(out, 1);  // planes
    Put16(out, 4);  // bits a pixel
    Put32(out, image_bytes);
    Put32(out, 6 + 16);
    // The image: its header (the height counts the colour rows and the mask rows), the palette,
    // the colour rows and the mask rows, both from the bottom row up.
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height * 2));
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, 0);  // BI_RGB
    Put32(out, static_cast<std::uint32_t>((xor_stride + and_stride) * height));
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 16);
    Put32(out, 0);
    for (int i = 0; i < 16; ++i) {
        std::uint32_t argb = icon.palette[i];
        out.push_back(static_cast<unsigned char>(argb & 0xFF));
        out.push_back(static_cast<unsigned char>((argb >> 8) & 0xFF));
        out.push_back(static_cast<unsigned char>((argb >> 16) & 0xFF));
        out.push_back(0);
    }
    PutRows(out, icon, xor_stride, [](std::vector<unsigned char>& row, int x, std::uint8_t index) {
        if (index > 15) index = 0;  // transparent: black under a set mask bit
        row[static_cast<std::size_t>(x / 2)] |=
            static_cast<unsigned char>(x % 2 == 0 ? index << 4 : index);
    });
    PutRows(out, icon, and_stride, [](std::vector<unsigned char>& row, int x, std::uint8_t index) {
        if (index > 15)
            row[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    });
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    const win::IconResource& icon = qimw::kQimwIcon;
    if (icon.width <= 0 || icon.width > 256 || icon.height <= 0 || icon.height > 256) {
        std::fprintf(stderr, "%s: an icon of %dx%d pixels has no icon file form\n", argv[0],
                     icon.width, icon.height);
        return 1;
    }
    const std::vector<unsigned char> out = IconFile(icon);
    std::FILE* file = std::fopen(argv[1], "wb");
    bool written = file != nullptr && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
