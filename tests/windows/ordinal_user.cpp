// A program that takes the three calls qimw.exe uses from qimmem.dll, linked through the import
// library that names no member, so that the system binds them by ordinal at load time.
#include <cstdio>
#include <cstring>

#include "qimmem.h"

int main() {
    LMLIST* list = LMCREATE(250);
    if (list == nullptr) return 1;
    char lines[2][250] = {"first", "second"};
    if (LMINSERT(list, 0, 2, lines) != 0) return 2;
    bool ok = list->recordCount == 2 &&
              std::strcmp(static_cast<char*>(list->slotArray[1]), "second") == 0;
    LMDESTROY(list);
    if (!ok) return 3;
    std::puts("ready");
    return 0;
}
