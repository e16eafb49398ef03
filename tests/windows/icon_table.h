// The pixels of the icon QIMWICON, for a test that includes <windows.h>.
#pragma once

#include <cstdint>

struct IconTable {
    int width;
    int height;
    const std::uint32_t* palette;  // 16 colours, 0xAARRGGBB
    const std::uint8_t* pixels;    // palette indices, 0xFF for a transparent pixel
};

IconTable QimwIconTable();
