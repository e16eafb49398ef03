// Shared by the fuzz targets: cutting a byte string into lines as every reader of the engine does.
#pragma once

#include <string>
#include <vector>

// The lines of content, as the engine's reading loop cuts them with the given S_FLAG.
std::vector<std::string> CutLines(const std::string& content, unsigned short s_flag);
// Stops the fuzzer with a report of what broke.
[[noreturn]] void Broken(const char* what, const std::string& detail = {});
