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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    const win::IconResource& icon = qimw::kQimwIcon;
    const int width = icon.width;
    const int height = icon.height;
    if (width <= 0 || width > 256 || height <= 0 || height > 256) {
        std::fprintf(stderr, "%s: an icon of %dx%d pixels has no icon file form\n", argv[0], width,
                     height);
        return 1;
    }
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
    for (int y = height - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(xor_stride), 0);
        for (int x = 0; x < width; ++x) {
            std::uint8_t index = icon.pixels[y * width + x];
            if (index > 15) index = 0;  // transparent: black under a set mask bit
            row[static_cast<std::size_t>(x / 2)] |=
                static_cast<unsigned char>(x % 2 == 0 ? index << 4 : index);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = height - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(and_stride), 0);
        for (int x = 0; x < width; ++x) {
            if (icon.pixels[y * width + x] > 15)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }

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
