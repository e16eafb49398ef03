// A program linked with libqimmem.so: the library has started before main, so lists work at once.
#include <cstdio>
#include <cstring>

#include "qimmem.h"

int main() {
    LMLIST* list = LMCREATE(250);
    if (list == nullptr) return 1;
    char lines[2][250] = {"first", "second"};
    if (LMINSERT(list, 0, 2, lines) != 0) return 2;
    if (LMINSERT(list, 1, 1, nullptr) != 0) return 3;
    bool ok = list->recordCount == 3 &&
              std::strcmp(static_cast<char*>(list->slotArray[0]), "first") == 0 &&
              static_cast<char*>(list->slotArray[1])[0] == '\0' &&
              std::strcmp(static_cast<char*>(list->slotArray[2]), "second") == 0;
    LMDESTROY(list);
    if (!ok || WEP(0) != 1) return 4;
    std::puts("ready");
    return 0;
}
