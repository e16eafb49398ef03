// The library's messages, in the platform layer's name form (UTF-8).
#pragma once

extern const char kLmOutOfMemoryQuestion[];
extern const char kLmOutOfMemoryCaption[];
extern const char kLmPageTableFull[];
extern const char kLmInvalidData[];
extern const char kLmInvalidDataCaption[];
