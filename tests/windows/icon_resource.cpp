// Reads the group icon QIMWICON out of a program file and compares its images, one for each size
// the system picks from, pixel by pixel with the icon as the program draws it at that size.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "icon_table.h"

namespace {

// The wide forms of RT_ICON and RT_GROUP_ICON.
const LPCWSTR kIconType = MAKEINTRESOURCEW(3);
const LPCWSTR kGroupIconType = MAKEINTRESOURCEW(14);

int failures = 0;

// Counts a failure and lets the run go on. It returns void so that CheckImage can report and leave
// in one statement; wmain's loop stops once the count is not zero.
void Fail(const char* what) {
    std::printf("FAIL: %s\n", what);
    ++failures;
}

#pragma pack(push, 2)
// Packed to 2 bytes an entry takes 14 bytes, as stored in the resource. Natural alignment would
// make it 16, and each entry after the first would be read from the wrong place.
struct GroupEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// The pointer leads into the loaded module, so it must not be used after FreeLibrary. On a failed
// lookup size is left untouched.
const unsigned char* Resource(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD* size) {
    HRSRC found = ::FindResourceW(module, name, type);
    if (found == nullptr) return nullptr;
    HGLOBAL loaded = ::LoadResource(module, found);
    if (loaded == nullptr) return nullptr;
    *size = ::SizeofResource(module, found);
    return static_cast<const unsigned char*>(::LockResource(loaded));
}

void CheckImage(const unsigned char* data, DWORD size, int side) {
    const IconTable icon = QimwIconTable(side);
    BITMAPINFOHEADER header;
    if (size < sizeof header) return Fail("the image is shorter than its header");
    std::memcpy(&header, data, sizeof header);
    // An icon's header counts the colour rows and the mask rows together, hence twice the side.
    if (header.biSize != sizeof header || header.biWidth != side || header.biHeight != 2 * side ||
        header.biPlanes != 1 || header.biBitCount != 4 || header.biCompression != BI_RGB)
        return Fail("the image is not of its size in pixels of 4 bits");
    // Rows are padded to whole 4-byte units. For side 16 that is 8 bytes of colour and 4 of mask,
    // so colours start at 40 + 64 = 104, the mask at 232, and the image needs 296 bytes.
    const DWORD colour_stride = (side * 4 + 31) / 32 * 4, mask_stride = (side + 31) / 32 * 4;
    const DWORD palette_at = header.biSize;
    const DWORD colour_at = palette_at + 16 * 4;
    const DWORD mask_at = colour_at + colour_stride * side;
    if (size < mask_at + mask_stride * side)
        return Fail("the image is shorter than its pixels and mask");
    for (int i = 0; i < 16; ++i) {
        // Entries are stored blue, green, red and an unused byte; alpha is set to FF to match the
        // table's form.
        const unsigned char* q = data + palette_at + i * 4;
        std::uint32_t argb =
            0xFF000000u | (std::uint32_t{q[2]} << 16) | (std::uint32_t{q[1]} << 8) | q[0];
        if (argb != icon.palette[i]) return Fail("the palette differs from the table's");
    }
    int wrong = 0;
    for (int y = 0; y < side; ++y) {
        // Rows are stored bottom up, so y = 0 reads the last one.
        const unsigned char* colour_row = data + colour_at + (side - 1 - y) * colour_stride;
        const unsigned char* mask_row = data + mask_at + (side - 1 - y) * mask_stride;
        for (int x = 0; x < side; ++x) {
            // The left pixel of a pair is in the high four bits, and the mask's leftmost pixel is
            // the top bit. For x = 5 that is the low half of byte 2 and mask bit 0x04.
            int index = x % 2 == 0 ? colour_row[x / 2] >> 4 : colour_row[x / 2] & 0x0F;
            bool clear = (mask_row[x / 8] & (0x80 >> (x % 8))) != 0;
            std::uint8_t want = icon.pixels[y * side + x];
            // A transparent pixel must also have index 0, since Windows XORs the colour onto the
            // screen where the mask is set.
            bool right = want > 15 ? clear && index == 0 : !clear && index == want;
            // Every wrong pixel is counted, but only the first five are printed.
            if (!right && ++wrong <= 5)
                std::printf("%dx%d pixel %d,%d: index %d%s, the drawing has %d\n", side, side, x, y,
                            index, clear ? " (transparent)" : "", want);
        }
    }
    if (wrong) Fail("pixels differ from the table's");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::printf("usage: icon_resource PROGRAM.exe\n");
        return 2;
    }
    HMODULE module = ::LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        std::printf("FAIL: cannot open the program file (error %lu)\n", ::GetLastError());
        return 1;
    }
    DWORD size = 0;
    const unsigned char* group = Resource(module, L"QIMWICON", kGroupIconType, &size);
    GroupHeader header{};
    const std::vector<int> sizes = QimwIconSizes();
    if (group == nullptr) {
        Fail("no group icon QIMWICON");
    } else if (size < sizeof header) {
        Fail("the group icon is too short");
    } else {
        std::memcpy(&header, group, sizeof header);
        // A mismatch here raises failures, which keeps the loop below from running past sizes or
        // the group's data.
        if (header.type != 1 || header.count != sizes.size() ||
            size < sizeof header + header.count * sizeof(GroupEntry))
            Fail("the group icon does not hold one image for each size");
        for (WORD i = 0; i < header.count && failures == 0; ++i) {
            GroupEntry entry{};
            std::memcpy(&entry, group + sizeof header + i * sizeof entry, sizeof entry);
            // The width is one byte, so 256 is stored as 0.
            const int side = entry.width == 0 ? 256 : entry.width;
            if (side != sizes[i] || entry.height != entry.width || entry.colours != 16 ||
                entry.bit_count != 4) {
                Fail("an image of the group icon is not of its size in 16 colours");
                continue;
            }
            // The group only lists the images; each one's pixels are a separate resource found by
            // the entry's id.
            DWORD image_size = 0;
            const unsigned char* image =
                Resource(module, MAKEINTRESOURCEW(entry.id), kIconType, &image_size);
            if (image == nullptr)
                Fail("an image of the group icon is missing");
            else if (image_size != entry.bytes)
                Fail("an image's size differs from the group icon's entry");
            else
                CheckImage(image, image_size, side);
        }
    }
    ::FreeLibrary(module);
    if (failures == 0)
        std::printf("QIMWICON: %zu images in 16 colours, as the program draws them\n",
                    sizes.size());
    return failures == 0 ? 0 : 1;
}
