// Record lists and the exported calls.
//
// Every list header other than the library's own two is a record of the header list; slot arrays
// of up to 100 slots are records of the array list (small slot blocks). Both recycle their records
// last in, first out through free lists threaded through the records themselves. Longer slot
// arrays are global blocks of exactly the size needed (large slot blocks), reallocated in place
// as the list grows or shrinks above 100 records.
#include <algorithm>
#include <cstring>

#include "qimmem_internal.h"
#include "win/win.h"

namespace {

constexpr int16_t kNone = -1;

bool IsLibraryList(const LMLIST* list) { return list->headerIndex == kNone; }

void MoveSlots(void** to, void** from, std::size_t n) {
    if (n != 0) std::memmove(to, from, n * sizeof(void*));
}

// Initialises the header of one of the library's own lists, a global block of its own.
LMLIST* MakeLibraryList(int16_t recordSize) {
    auto* list = static_cast<LMLIST*>(LMGLOBALALLOC(sizeof(LMLIST)));
    if (list == nullptr) return nullptr;
    list->recordSize = recordSize;
    list->recordCount = 0;
    list->slotArray = nullptr;
    list->headerIndex = kNone;
    return list;
}

// Appends one zero-filled record to one of the library's own lists; null on failure.
void* AppendLibraryRecord(LMLIST* list) {
    if (LMINSERT(list, list->recordCount, 1, nullptr) != 0) return nullptr;
    return list->slotArray[list->recordCount - 1];
}

}  // namespace

extern "C" int16_t LMINIT(void) {
    lmHeaderList = MakeLibraryList(static_cast<int16_t>(sizeof(LMLIST)));
    if (lmHeaderList == nullptr) return 0;
    lmHeaderFreeHead = kNone;
    lmHeaderList->pool = LMPOOLCREATE(lmHeaderList->recordSize);
    if (lmHeaderList->pool == nullptr) {
        win::GlobalFree(lmHeaderList);
        lmHeaderList = nullptr;
        return 0;
    }
    lmArrayList = MakeLibraryList(kSmallSlotBlockSize);
    if (lmArrayList == nullptr) {
        LMPOOLFREE(lmHeaderList->pool);
        win::GlobalFree(lmHeaderList);
        lmHeaderList = nullptr;
        return 0;
    }
    lmArrayFreeHead = kNone;
    lmArrayList->pool = LMPOOLCREATE(lmArrayList->recordSize);
    if (lmArrayList->pool == nullptr) {
        LMPOOLFREE(lmHeaderList->pool);
        win::GlobalFree(lmHeaderList);
        win::GlobalFree(lmArrayList);
        lmHeaderList = nullptr;
        lmArrayList = nullptr;
        return 0;
    }
    return 1;
}

extern "C" void LMWFREE(LMLIST* list) {
    if (IsLibraryList(list)) {
        win::GlobalFree(list);
        return;
    }
    list->recordSize = lmHeaderFreeHead;
    lmHeaderFreeHead = list->headerIndex;
}

extern "C" LMLIST* _LMCREATE(int16_t recordSize) {
    LMLIST* header = nullptr;
    if (lmHeaderFreeHead == kNone) {
        header = static_cast<LMLIST*>(AppendLibraryRecord(lmHeaderList));
        if (header == nullptr) return nullptr;
        header->headerIndex = static_cast<int16_t>(lmHeaderList->recordCount - 1);
    } else {
        int16_t index = lmHeaderFreeHead;
        header = static_cast<LMLIST*>(lmHeaderList->slotArray[index]);
        lmHeaderFreeHead = header->recordSize;
        header->headerIndex = index;
    }
    header->recordSize = recordSize;
    header->recordCount = 0;
    header->slotArray = nullptr;
    header->pool = nullptr;
    return header;
}

extern "C" LMLIST* LMCREATE(int16_t recordSize) {
    LMLIST* header = _LMCREATE(recordSize);
    if (header == nullptr) return nullptr;
    LMPOOL* pool = LMPOOLCREATE(recordSize);
    if (pool == nullptr) {
        LMWFREE(header);
        return nullptr;
    }
    header->pool = pool;
    return header;
}

extern "C" LMLIST* LMDERIVECREATE(LMLIST* list) {
    LMLIST* header = _LMCREATE(list->recordSize);
    if (header == nullptr) return nullptr;
    header->pool = list->pool;
    ++header->pool->useCount;
    return header;
}

extern "C" void LMDESTROY(LMLIST* list) {
    if (list == nullptr) return;
    if (list->slotArray != nullptr) {
        // The last list of a pool only needs its records checked: the pool goes with it.
        if (list->pool->useCount == 1) {
            LmRecCheckEach(list->pool, list->slotArray, list->recordCount);
        } else {
            LmRecFreeEach(list->pool, list->slotArray, list->recordCount);
        }
        LMSLOTSFREE(list);
    }
    if (--list->pool->useCount == 0) LMPOOLFREE(list->pool);
    LMWFREE(list);
}

// The last steps of LMINSERT and LMPASTE: the list's slots from index on (of its old records)
// move up by count, the new records in scratch take their places, and scratch is freed.
static void PlaceNewRecords(LMLIST* list, uint16_t index, uint16_t old, void** scratch,
                            uint16_t count) {
    MoveSlots(list->slotArray + index + count, list->slotArray + index, old - index);
    // One record at a time is how a file's lines are appended.
    if (count == 1) {
        list->slotArray[index] = scratch[0];
    } else {
        MoveSlots(list->slotArray + index, scratch, count);
    }
    win::GlobalFree(scratch);
}

extern "C" int16_t LMINSERT(LMLIST* list, uint16_t index, uint16_t count, const void* source) {
    if (list == nullptr) return -1;
    if (source != nullptr &&
        static_cast<uint32_t>(count) * static_cast<uint32_t>(list->recordSize) > kMaxInsertBytes)
        return -1;
    const uint16_t old = list->recordCount;
    // The count must not wrap to a small value that the slot storage would then be sized for.
    if (static_cast<uint32_t>(old) + count > kMaxRecordCount) return -1;
    if (LMSLOTSRESIZE(list, static_cast<uint16_t>(old + count)) != 0) return -1;
    // Not cleared: LMRECALLOCN fills every entry before one is read.
    auto** scratch =
        static_cast<void**>(LmGlobalAllocUncleared(static_cast<uint32_t>(count) * sizeof(void*)));
    if (scratch == nullptr) {
        LMSLOTSRESIZE(list, old);
        return -1;
    }
    if (LMRECALLOCN(list->pool, count, scratch, source) != 0) {
        // Records taken so far stay in the pool until it is freed.
        LMSLOTSRESIZE(list, old);
        win::GlobalFree(scratch);
        return -1;
    }
    PlaceNewRecords(list, index, old, scratch, count);
    return 0;
}

extern "C" int16_t LMCUT(LMLIST* list, int16_t first, int16_t last, LMLIST** result) {
    if (list == nullptr) return -1;
    if (last < first) std::swap(first, last);
    const auto m = static_cast<uint16_t>(last - first + 1);
    LMLIST* cut = LMDERIVECREATE(list);
    *result = cut;
    if (cut == nullptr || LMSLOTSRESIZE(cut, m) != 0) return -1;
    MoveSlots(cut->slotArray, list->slotArray + first, m);
    const auto remaining = static_cast<uint16_t>(list->recordCount - m);
    MoveSlots(list->slotArray + first, list->slotArray + last + 1, list->recordCount - (last + 1));
    if (LMSLOTSRESIZE(list, remaining) == 0) return 0;
    // Only a new large slot block can fail here. The slots behind the remaining records now
    // duplicate records that moved; the list keeps its larger block but must not address them.
    list->recordCount = remaining;
    return -1;
}

extern "C" int16_t LMCOPY(LMLIST* list, int16_t first, int16_t last, LMLIST** result) {
    const auto m = static_cast<int16_t>(last - first + 1);
    if (list == nullptr) return -1;
    LMLIST* copy = LMDERIVECREATE(list);
    *result = copy;
    // A negative range cannot be sized; it fails like any other slot array that cannot be had.
    if (copy == nullptr || m < 0 || LMSLOTSRESIZE(copy, static_cast<uint16_t>(m)) != 0) return -1;
    int16_t outcome = 0;
    for (int16_t i = 0; i < m; ++i) {
        if (LMRECALLOCN(copy->pool, 1, &copy->slotArray[i], list->slotArray[first + i]) != 0)
            outcome = -1;
    }
    return outcome;
}

extern "C" int16_t LMPASTE(LMLIST* destination, LMLIST* source, uint16_t index) {
    const uint16_t m = source->recordCount;
    if (destination == nullptr) return -1;
    const uint16_t old = destination->recordCount;
    if (static_cast<uint32_t>(old) + m > kMaxRecordCount) return -1;
    if (LMSLOTSRESIZE(destination, static_cast<uint16_t>(old + m)) != 0) return -1;
    auto** scratch =
        static_cast<void**>(LmGlobalAllocUncleared(static_cast<uint32_t>(m) * sizeof(void*)));
    if (scratch == nullptr) {
        LMSLOTSRESIZE(destination, old);
        return -1;
    }
    for (uint16_t i = 0; i < m; ++i) {
        if (LMRECALLOCN(destination->pool, 1, &scratch[i], source->slotArray[i]) != 0) {
            LMSLOTSRESIZE(destination, old);
            win::GlobalFree(scratch);
            return -1;
        }
    }
    PlaceNewRecords(destination, index, old, scratch, m);
    return 0;
}

void** LMSLOTSALLOC(int16_t n) { return LmSlotsAllocFor(n, 0); }

void** LmSlotsAllocFor(int16_t n, uint16_t overwritten) {
    void** block = nullptr;
    if (n <= kSmallSlotCount) {
        if (lmArrayFreeHead == kNone) {
            block = static_cast<void**>(AppendLibraryRecord(lmArrayList));
            if (block == nullptr) return nullptr;
            SlotBlockHeadWord(block + 1) = static_cast<int16_t>(lmArrayList->recordCount - 1);
        } else {
            int16_t index = lmArrayFreeHead;
            block = static_cast<void**>(lmArrayList->slotArray[index]);
            lmArrayFreeHead = SlotBlockHeadWord(block + 1);
            SlotBlockHeadWord(block + 1) = index;
        }
    } else {
        const auto slots = static_cast<uint32_t>(n);
        const uint32_t kept = std::min<uint32_t>(overwritten, slots);
        block =
            static_cast<void**>(kept == 0 ? LMGLOBALALLOC((slots + 1) * sizeof(void*))
                                          : LmGlobalAllocUncleared((slots + 1) * sizeof(void*)));
        if (block == nullptr) return nullptr;
        if (kept != 0) {
            // The block reads as zero-filled once the caller has written its slots.
            std::memset(block, 0, sizeof(void*));
            std::memset(block + 1 + kept, 0, (slots - kept) * sizeof(void*));
        }
        SlotBlockHeadWord(block + 1) = kNone;
    }
    return block + 1;
}

void LMSLOTSFREE(LMLIST* list) {
    if (IsLibraryList(list)) {
        win::GlobalFree(list->slotArray);
    } else if (SlotBlockHeadWord(list->slotArray) == kNone) {
        win::GlobalFree(list->slotArray - 1);
    } else {
        int16_t index = SlotBlockHeadWord(list->slotArray);
        SlotBlockHeadWord(list->slotArray) = lmArrayFreeHead;
        lmArrayFreeHead = index;
    }
    list->slotArray = nullptr;
}

int16_t LMSLOTSRESIZE(LMLIST* list, uint16_t n) {
    if (list == nullptr) return -1;
    // Beyond this a 16-bit count or a signed slot count would wrap; no caller gets there.
    if (n > kMaxRecordCount) return -1;
    void** slots = list->slotArray;
    if (IsLibraryList(list)) {
        const auto bytes = static_cast<uint32_t>(n) * sizeof(void*);
        if (slots != nullptr) {
            // Zero-filled growth keeps slots that an unfinished append leaves behind null.
            slots = static_cast<void**>(
                win::GlobalReAlloc(slots, bytes, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT));
        } else {
            slots = static_cast<void**>(LMGLOBALALLOC(bytes));
        }
        if (slots == nullptr) return -1;
    } else if (slots != nullptr) {
        if (n == 0) {
            LMSLOTSFREE(list);
            slots = nullptr;
        } else if (n > kSmallSlotCount && SlotBlockHeadWord(slots) == kNone) {
            // A large block is reallocated to the new size where it is; the platform keeps room
            // behind it, so that a list taking one more record per call is not copied each time.
            // The growth comes zero-filled, so that slots an unfinished insert leaves are null.
            void* block =
                LmGlobalReAlloc(slots - 1, (static_cast<uint32_t>(n) + 1) * sizeof(void*));
            if (block == nullptr) return -1;
            slots = static_cast<void**>(block) + 1;
        } else if (n > kSmallSlotCount) {
            const uint16_t kept = std::min<uint16_t>(list->recordCount, n);
            void** grown = LmSlotsAllocFor(static_cast<int16_t>(n), kept);
            if (grown == nullptr) return -1;
            MoveSlots(grown, slots, kept);
            LMSLOTSFREE(list);
            slots = grown;
        }
    } else if (n > 0) {
        // Every caller fills all n slots before one is read, or gives the storage up again.
        slots = LmSlotsAllocFor(static_cast<int16_t>(n), n);
        if (slots == nullptr) return -1;
    }
    list->slotArray = slots;
    list->recordCount = n;
    return 0;
}
