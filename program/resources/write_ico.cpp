// Writes QIMWICON as an icon file for the Windows program's resources: an image in 16 colours for
// each size the system asks for, its transparent pixels cleared in the AND mask.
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

struct Layout {
    int xor_stride;  // 4 bits a pixel, rows in whole DWORDs
    int and_stride;  // 1 bit a pixel
    std::uint32_t bytes;
};

Layout LayoutOf(const win::IconResource& icon) {
    Layout l;
    l.xor_stride = (icon.width * 4 + 31) / 32 * 4;
    l.and_stride = (icon.width + 31) / 32 * 4;
    l.bytes = 40 + 16 * 4 + static_cast<std::uint32_t>((l.xor_stride + l.and_stride) * icon.height);
    return l;
}

// The icon file's bytes: the directory of one icon with its images, then the images themselves.
std::vector<unsigned char> IconFile(const std::vector<win::IconResource>& icons) {
    std::vector<unsigned char> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(icons.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(icons.size());
    for (const win::IconResource& icon : icons) {
        const Layout l = LayoutOf(icon);
        out.push_back(static_cast<unsigned char>(icon.width == 256 ? 0 : icon.width));
        out.push_back(static_cast<unsigned char>(icon.height == 256 ? 0 : icon.height));
        out.push_back(16);  // colours
        out.push_back(0);
        Put16(out, 1);  // planes
        Put16(out, 4);  // bits a pixel
        Put32(out, l.bytes);
        Put32(out, offset);
        offset += l.bytes;
    }
    // Each image: its header (the height counts the colour rows and the mask rows), the palette,
    // the colour rows and the mask rows, both from the bottom row up.
    for (const win::IconResource& icon : icons) {
        const Layout l = LayoutOf(icon);
        Put32(out, 40);
        Put32(out, static_cast<std::uint32_t>(icon.width));
        Put32(out, static_cast<std::uint32_t>(icon.height * 2));
        Put16(out, 1);
        Put16(out, 4);
        Put32(out, 0);  // BI_RGB
        Put32(out, static_cast<std::uint32_t>((l.xor_stride + l.and_stride) * icon.height));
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
        PutRows(out, icon, l.xor_stride,
                [](std::vector<unsigned char>& row, int x, std::uint8_t index) {
                    if (index > 15) index = 0;  // transparent: black under a set mask bit
                    row[static_cast<std::size_t>(x / 2)] |=
                        static_cast<unsigned char>(x % 2 == 0 ? index << 4 : index);
                });
        PutRows(out, icon, l.and_stride,
                [](std::vector<unsigned char>& row, int x, std::uint8_t index) {
                    if (index > 15)
                        row[static_cast<std::size_t>(x / 8)] |=
                            static_cast<unsigned char>(0x80 >> (x % 8));
                });
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    std::vector<qimw::IconImage> drawn;
    for (int size : qimw::kWindowsIconSizes) drawn.push_back(qimw::DrawQimwIcon(size));
    std::vector<win::IconResource> icons;
    for (const qimw::IconImage& image : drawn) icons.push_back(image.Resource());
    const std::vector<unsigned char> out = IconFile(icons);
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
