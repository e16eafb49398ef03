// Shared by the fuzz targets: cutting a byte string into lines as every reader of the engine does.
#pragma once

#include <string>
#include <vector>

#include "engine.h"
#include "engine_files.h"

// The lines of content, as the engine's reading loop cuts them with the given S_FLAG and line end.
std::vector<std::string> CutLines(const std::string& content, unsigned short s_flag,
                                  LineEnd line_end = LineEnd::kCr);
// The line end a run gives every file under the mode.
LineEnd LineEndOf(LineEndMode mode);
// Stops the fuzzer with a report of what broke.
[[noreturn]] void Broken(const char* what, const std::string& detail = {});
