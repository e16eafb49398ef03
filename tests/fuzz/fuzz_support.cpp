/*
 * Cuts an in-memory string into lines by calling ExtractLine on one window after another, and
 * aborts the process when an invariant fails.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "engine_files.h"

std::vector<std::string> CutLines(const std::string& content, unsigned short s_flag,
                                  LineEnd line_end) {
    // S_FLAG outlives this call, so the caller's value is put back at the end.
    unsigned short saved = S_FLAG;
    S_FLAG = s_flag;
    std::vector<std::string> lines;
    std::size_t offset = 0;
    char window[256];
    char line[256];
    while (offset < content.size()) {
        // Each window starts just behind the last line's consumed bytes: after 10 used at offset
        // 0, the next begins at 10.
        std::size_t n = std::min<std::size_t>(kReadWindow, content.size() - offset);
        std::memcpy(window, content.data() + offset, n);
        int16_t used = ExtractLine(line, 250, window, static_cast<int16_t>(n), line_end);
        // Without progress the loop would never end.
        if (used <= 0) Broken("a line consumed no bytes");
        offset += static_cast<std::size_t>(used);
        lines.emplace_back(line);
    }
    S_FLAG = saved;
    return lines;
}

LineEnd LineEndOf(LineEndMode mode) {
    return mode == LineEndMode::kCr ? LineEnd::kCr : LineEnd::kLf;
}

void Broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}
