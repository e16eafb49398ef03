// The program's names as std::filesystem paths and back.
//
// On Windows the program keeps names in UTF-8, and a path made from a plain std::string would be
// read in the code page of the C run-time library's locale instead (a Japanese name then fails to
// convert, or names another file); a path made from UTF-8 code units is read as UTF-8 there. On
// other hosts both are the name's own bytes, taken as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace win {

inline std::filesystem::path PathOfName(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string NameOfPath(const std::filesystem::path& path) {
    std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace win
