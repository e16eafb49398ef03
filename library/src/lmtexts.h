// The library's messages, as code page 932 bytes.
#pragma once

extern const char kLmOutOfMemoryQuestion[];
extern const char kLmOutOfMemoryCaption[];
extern const char kLmPageTableFull[];
extern const char kLmInvalidData[];
extern const char kLmInvalidDataCaption[];
