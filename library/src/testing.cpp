// Test hooks of the static build; never part of libqimmem.so.
#include "qimmem_internal.h"
#include "qimmem_testing.h"
#include "win/win.h"

// The free headers form a chain: each one's recordSize holds the index of the next, and a negative
// index ends it. With recordCount 8 and a chain 3, 5, -1, the result is 8 - 2 = 6.
int LmLiveListCount() {
    if (lmHeaderList == nullptr) return 0;
    int free_headers = 0;
    for (int16_t i = lmHeaderFreeHead; i >= 0;
         i = static_cast<LMLIST*>(lmHeaderList->slotArray[i])->recordSize) {
        ++free_headers;
    }
    return lmHeaderList->recordCount - free_headers;
}

// Null pointers add nothing, so a library not started gives 0. A reserve block and one list with
// slot array, pool, page table and two filled pages give 1 + 2 + 2 + 2 = 7.
std::size_t LmOwnBlockCount() {
    std::size_t n = lmReserveBlock != nullptr ? 1 : 0;
    for (const LMLIST* list : {lmHeaderList, lmArrayList}) {
        if (list == nullptr) continue;
        n += 1 + (list->slotArray != nullptr ? 1 : 0);
        if (const LMPOOL* pool = list->pool) {
            n += 1 + (pool->pageTable != nullptr ? 1 : 0);
            for (unsigned i = 0; i < pool->pageCapacity; ++i)
                n += pool->pageTable[i].pageBlock != nullptr ? 1 : 0;
        }
    }
    return n;
}

namespace {

void ReleaseLibraryList(LMLIST*& list) {
    if (list == nullptr) return;
    // The pool goes first, while the header that points to it can still be read.
    LMPOOLFREE(list->pool);
    if (list->slotArray != nullptr) win::GlobalFree(list->slotArray);
    win::GlobalFree(list);
    list = nullptr;
}

}  // namespace

void ReleaseLibraryState() {
    ReleaseLibraryList(lmHeaderList);
    ReleaseLibraryList(lmArrayList);
    if (lmReserveBlock != nullptr) win::GlobalFree(lmReserveBlock);
    lmReserveBlock = nullptr;
    lmHeaderFreeHead = 0;
    lmArrayFreeHead = 0;
}

bool RestartLibrary() {
    ReleaseLibraryState();
    return StartLibrary() == 1;
}
