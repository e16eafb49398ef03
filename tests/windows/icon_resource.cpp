// Reads the group icon QIMWICON out of a program file and compares its one image, pixel by pixel,
// with the icon table the program is built from.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "icon_table.h"

namespace {

// The wide forms of RT_ICON and RT_GROUP_ICON.
const LPCWSTR kIconType = MAKEINTRESOURCEW(3);
const LPCWSTR kGroupIconType = MAKEINTRESOURCEW(14);

int failures = 0;

void Fail(const char* what) {
    std::printf("FAIL: %s\n", what);
    ++failures;
}

#pragma pack(push, 2)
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

const unsigned char* Resource(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD* size) {
    HRSRC found = ::FindResourceW(module, name, type);
    if (found == nullptr) return nullptr;
    HGLOBAL loaded = ::LoadResource(module, found);
    if (loaded == nullptr) return nullptr;
    *size = ::SizeofResource(module, found);
    return static_cast<const unsigned char*>(::LockResource(loaded));
}

void CheckImage(const unsigned char* data, DWORD size) {
    const IconTable icon = QimwIconTable();
    if (icon.width != 32 || icon.height != 32) return Fail("the table is not 32x32");
    BITMAPINFOHEADER header;
    if (size < sizeof header) return Fail("the image is shorter than its header");
    std::memcpy(&header, data, sizeof header);
    if (header.biSize != sizeof header || header.biWidth != 32 || header.biHeight != 64 ||
        header.biPlanes != 1 || header.biBitCount != 4 || header.biCompression != BI_RGB)
        return Fail("the image is not 32x32 pixels of 4 bits");
    const DWORD palette_at = header.biSize;
    const DWORD colour_at = palette_at + 16 * 4;
    const DWORD mask_at = colour_at + 16 * 32;
    if (size < mask_at + 4 * 32) return Fail("the image is shorter than its pixels and mask");
    for (int i = 0; i < 16; ++i) {
        const unsigned char* q = data + palette_at + i * 4;
        std::uint32_t argb =
            0xFF000000u | (std::uint32_t{q[2]} << 16) | (std::uint32_t{q[1]} << 8) | q[0];
        if (argb != icon.palette[i]) return Fail("the palette differs from the table's");
    }
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
        const unsigned char* colour_row = data + colour_at + (31 - y) * 16;
        const unsigned char* mask_row = data + mask_at + (31 - y) * 4;
        for (int x = 0; x < 32; ++x) {
            int index = x % 2 == 0 ? colour_row[x / 2] >> 4 : colour_row[x / 2] & 0x0F;
            bool clear = (mask_row[x / 8] & (0x80 >> (x % 8))) != 0;
            std::uint8_t want = icon.pixels[y * 32 + x];
            bool right = want > 15 ? clear && index == 0 : !clear && index == want;
            if (!right && ++wrong <= 5)
                std::printf("pixel %d,%d: index %d%s, the table has %d\n", x, y, index,
                            clear ? " (transparent)" : "", want);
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
    GroupEntry entry{};
    if (group == nullptr) {
        Fail("no group icon QIMWICON");
    } else if (size < sizeof header + sizeof entry) {
        Fail("the group icon is too short");
    } else {
        std::memcpy(&header, group, sizeof header);
        std::memcpy(&entry, group + sizeof header, sizeof entry);
        if (header.type != 1 || header.count != 1)
            Fail("the group icon holds not exactly one image");
        if (entry.width != 32 || entry.height != 32 || entry.colours != 16 || entry.bit_count != 4)
            Fail("the group icon's image is not 32x32 in 16 colours");
        DWORD image_size = 0;
        const unsigned char* image =
            Resource(module, MAKEINTRESOURCEW(entry.id), kIconType, &image_size);
        if (image == nullptr)
            Fail("the group icon's image is missing");
        else if (image_size != entry.bytes)
            Fail("the image's size differs from the group icon's entry");
        else
            CheckImage(image, image_size);
    }
    ::FreeLibrary(module);
    if (failures == 0) std::printf("QIMWICON: one 32x32 image in 16 colours, as the table\n");
    return failures == 0 ? 0 : 1;
}
