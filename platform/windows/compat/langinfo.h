// nl_langinfo(CODESET) for core/text.cpp: "CP<n>" for the code page of the run-time library's
// LC_CTYPE locale.
#pragma once

using nl_item = int;
constexpr nl_item CODESET = 14;

const char* nl_langinfo(nl_item item);
