// The pixels of the icon QIMWICON, for a test that includes <windows.h>.
#pragma once

#include <cstdint>
#include <vector>

struct IconTable {
    int width;
    int height;
    const std::uint32_t* palette;  // 16 colours, 0xAARRGGBB
    const std::uint8_t* pixels;    // palette indices, 0xFF for a transparent pixel
};

// QIMWICON as the program draws it at side x side pixels, and the sizes its icon holds, smallest
// first.
IconTable QimwIconTable(int side);
std::vector<int> QimwIconSizes();
