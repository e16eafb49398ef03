// Generated file pairs for timing the comparison: text that looks like source code (indented
// lines, repeated braces and empty lines, mostly distinct statements), with about 5% of the lines
// of the new file changed, inserted or deleted, and CR LF line ends.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace enginebench {

inline std::string SourceLine(std::mt19937& random, int k) {
    switch (random() % 10) {
        case 0:
            return "";
        case 1:
            return "    }";
        case 2:
            return "{";
        default: {
            std::string indent(4 * (1 + random() % 3), ' ');
            return indent + "value_" + std::to_string(k) + " = compute(" +
                   std::to_string(random() % 1000) + ", item[" + std::to_string(k % 97) + "]);";
        }
    }
}

struct Pair {
    std::string old_text;
    std::string new_text;
};

// old_lines lines in the old file; the new file has new_lines lines, ~5% of them edited.
inline Pair MakePair(int old_lines, int new_lines, unsigned seed = 42) {
    std::mt19937 random(seed);
    std::vector<std::string> old_file;
    for (int k = 0; k < old_lines; ++k) old_file.push_back(SourceLine(random, k));
    std::vector<std::string> new_file;
    int next = old_lines;
    for (const auto& line : old_file) {
        unsigned roll = random() % 100;
        if (roll < 2) {
            new_file.push_back(SourceLine(random, next++));  // changed
        } else if (roll < 3) {
            // deleted
        } else if (roll < 4) {
            new_file.push_back(line);
            new_file.push_back(SourceLine(random, next++));  // inserted
        } else {
            new_file.push_back(line);
        }
    }
    new_file.resize(static_cast<std::size_t>(new_lines), "    return 0;");
    Pair pair;
    for (const auto& line : old_file) pair.old_text += line + "\r\n";
    for (const auto& line : new_file) pair.new_text += line + "\r\n";
    return pair;
}

}  // namespace enginebench
