// The conversions of core/text.cpp carried out by the system's code page tables
// (MultiByteToWideChar and WideCharToMultiByte), for the code page and UTF-8 names that file asks
// for: "CP932", "UTF-8", and "CP<n>" for the locale's code page. A converter reads one character
// at a time and stops at one it cannot convert, as the C library's iconv does.
#pragma once

#include <cstddef>

using iconv_t = void*;

iconv_t iconv_open(const char* to, const char* from);
std::size_t iconv(iconv_t cd, char** in, std::size_t* in_left, char** out, std::size_t* out_left);
int iconv_close(iconv_t cd);
