// Record pools: fixed-size records carved out of pages of global memory.
//
// A page is one global block: a free map of one byte per record (0xFF free, 0 in use) followed
// directly by the records. Pages are only ever added, one when every existing page is full, and
// all go back together with the pool.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lmtexts.h"
#include "qimmem_internal.h"
#include "win/win.h"

namespace {

constexpr win::UINT kLibraryBlock = win::GMEM_MOVEABLE | win::GMEM_ZEROINIT | win::GMEM_DDESHARE;
constexpr uint8_t kFree = 0xFF;
constexpr uint8_t kInUse = 0;

uint32_t PageBlockBytes(const LMPOOL* pool) {
    return (static_cast<uint32_t>(pool->recordSize) + 1) << pool->pageShift;
}

// Record area of a page as addresses, so that any pointer can be tested against it.
bool RecordIndexInPage(const LMPOOL* pool, const LMPAGE& page, const void* record,
                       uint32_t* index) {
    if (page.pageBlock == nullptr) return false;
    auto start = reinterpret_cast<std::uintptr_t>(page.pageBlock) + page.recordsInPage;
    auto end = start + static_cast<std::uintptr_t>(page.recordsInPage) * pool->recordSize;
    auto p = reinterpret_cast<std::uintptr_t>(record);
    if (p < start || p >= end) return false;
    std::uintptr_t distance = p - start;
    if (distance % static_cast<std::uintptr_t>(pool->recordSize) != 0) return false;
    *index = static_cast<uint32_t>(distance / static_cast<std::uintptr_t>(pool->recordSize));
    return true;
}

// Blocks never overlap, so the only page that can hold an address is the one whose block starts
// last at or before it.
int PageByAddress(const LMPOOL* pool, const void* record) {
    const auto p = reinterpret_cast<std::uintptr_t>(record);
    int lo = 0;
    int hi = pool->pageCount;  // pagesByAddress[lo..hi) not yet decided
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (reinterpret_cast<std::uintptr_t>(
                pool->pageTable[pool->pagesByAddress[mid]].pageBlock) <= p) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo == 0 ? -1 : pool->pagesByAddress[lo - 1];
}

// The number of the page whose record area holds record on a record boundary, or -1; index
// receives the record's number in that page.
int PageHoldingRecord(const LMPOOL* pool, const void* record, uint32_t* index) {
    // Records are mostly released in the order they were taken, page after page.
    if (pool->lastFreedPage < pool->pageCount &&
        RecordIndexInPage(pool, pool->pageTable[pool->lastFreedPage], record, index))
        return pool->lastFreedPage;
    if (pool->pagesByAddress != nullptr) {
        int page = PageByAddress(pool, record);
        return page >= 0 && RecordIndexInPage(pool, pool->pageTable[page], record, index) ? page
                                                                                          : -1;
    }
    for (uint16_t i = 0; i < pool->pageCount; ++i) {
        if (RecordIndexInPage(pool, pool->pageTable[i], record, index)) return i;
    }
    return -1;
}

// Enters the new page number in the address index. Without host memory for it the index is given
// up for good and the plain search serves.
void IndexPageByAddress(LMPOOL* pool, uint16_t page_number) {
    if (pool->pagesByAddressLost) return;
    if (page_number >= pool->pagesByAddressRoom) {
        // A page number is below 65535, so that many entries always suffice.
        const uint32_t room = std::min<uint32_t>(
            pool->pagesByAddressRoom == 0 ? 8u : 2u * pool->pagesByAddressRoom, 65535u);
        void* grown = std::realloc(pool->pagesByAddress, room * sizeof(uint16_t));
        if (grown == nullptr) {
            std::free(pool->pagesByAddress);
            pool->pagesByAddress = nullptr;
            pool->pagesByAddressLost = true;
            return;
        }
        pool->pagesByAddress = static_cast<uint16_t*>(grown);
        pool->pagesByAddressRoom = static_cast<uint16_t>(room);
    }
    const auto p = reinterpret_cast<std::uintptr_t>(pool->pageTable[page_number].pageBlock);
    int at = page_number;  // entries 0 .. page_number - 1 are sorted
    while (at > 0 && reinterpret_cast<std::uintptr_t>(
                         pool->pageTable[pool->pagesByAddress[at - 1]].pageBlock) > p) {
        pool->pagesByAddress[at] = pool->pagesByAddress[at - 1];
        --at;
    }
    pool->pagesByAddress[at] = page_number;
}

}  // namespace

void* LMGLOBALALLOC(uint32_t size) { return LmGlobalAllocFlags(size, kLibraryBlock); }

void* LmGlobalAllocUncleared(uint32_t size) {
    return LmGlobalAllocFlags(size, kLibraryBlock & ~win::GMEM_ZEROINIT);
}

// After the platform refused a block: true when the user asks to try again.
static bool RetryRefusedBlock() {
    // The reserve gives the user's other programs room to close down in; it goes once.
    if (lmReserveBlock != nullptr) {
        win::GlobalFree(lmReserveBlock);
        lmReserveBlock = nullptr;
    }
    int answer = win::MessageBox(win::GetActiveWindow(), kLmOutOfMemoryQuestion,
                                 kLmOutOfMemoryCaption, win::MB_RETRYCANCEL | win::MB_ICONSTOP);
    // A box that could not be shown (0) cannot be answered Retry; asking again would never end.
    return answer != win::IDCANCEL && answer != 0;
}

void* LmGlobalAllocFlags(uint32_t size, win::UINT flags) {
    for (;;) {
        void* block = win::GlobalAlloc(flags, size);
        if (block != nullptr) return block;
        if (!RetryRefusedBlock()) return nullptr;
    }
}

void* LmGlobalReAlloc(void* block, uint32_t size) {
    for (;;) {
        void* grown = win::GlobalReAlloc(block, size, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
        if (grown != nullptr) return grown;
        if (!RetryRefusedBlock()) return nullptr;
    }
}

LMPOOL* LMPOOLCREATE(int16_t recordSize) {
    // A size of 0 would never reach a page size, and negative sizes are none.
    if (recordSize <= 0) return nullptr;
    auto* pool = static_cast<LMPOOL*>(LMGLOBALALLOC(sizeof(LMPOOL)));
    if (pool == nullptr) return nullptr;
    pool->pageTable = static_cast<LMPAGE*>(LMGLOBALALLOC(sizeof(LMPAGE)));
    if (pool->pageTable == nullptr) {
        win::GlobalFree(pool);
        return nullptr;
    }
    pool->useCount = 1;
    pool->pageCapacity = 1;
    pool->pageCount = 0;
    pool->firstPageToSearch = 0;
    pool->recordSize = recordSize;
    int16_t k = 0;
    int16_t s = recordSize;
    while (s < kPageDataBytes) {
        s = static_cast<int16_t>(s * 2);
        ++k;
    }
    pool->pageShift = k;
    return pool;
}

LMPOOL* LMPOOLADDPAGE(LMPOOL* pool, uint16_t pageIndex) {
    if (pageIndex >= pool->pageCapacity) {
        auto bytes =
            static_cast<win::DWORD>((static_cast<uint32_t>(pageIndex) + 1) * sizeof(LMPAGE));
        void* table = win::GlobalReAlloc(pool->pageTable, bytes, win::GMEM_MOVEABLE);
        if (table == nullptr) {
            win::MessageBox(win::GetFocus(), kLmPageTableFull, nullptr,
                            win::MB_OK | win::MB_ICONSTOP);
            return nullptr;
        }
        pool->pageTable = static_cast<LMPAGE*>(table);
        pool->pageCapacity = static_cast<uint16_t>(pageIndex + 1);
    }
    LMPAGE& page = pool->pageTable[pageIndex];
    page.recordsInPage = static_cast<uint16_t>(1u << pool->pageShift);
    page.usedCount = 0;
    page.firstFreeRecord = 0;
    // Not cleared: every record is cleared or copied over when it is handed out, and the free map
    // is filled below, so no byte of the page is read before it is written.
    page.pageBlock = static_cast<uint8_t*>(LmGlobalAllocUncleared(PageBlockBytes(pool)));
    // Without a block the entry waits for the next attempt: the page count has not moved.
    if (page.pageBlock == nullptr) return nullptr;
    std::memset(page.pageBlock, kFree, page.recordsInPage);
    return pool;
}

void LMPOOLFREE(LMPOOL* pool) {
    if (pool == nullptr) return;
    if (pool->pageTable != nullptr) {
        for (uint16_t i = 0; i < pool->pageCapacity; ++i) {
            if (pool->pageTable[i].pageBlock != nullptr)
                win::GlobalFree(pool->pageTable[i].pageBlock);
        }
        win::GlobalFree(pool->pageTable);
    }
    std::free(pool->pagesByAddress);
    win::GlobalFree(pool);
}

// The first byte of a free map that is not 0 (in use), or n when there is none: a scan from byte 0,
// a word at a time, so that filling a large pool record by record stays cheap.
static uint16_t FirstNotInUse(const uint8_t* map, uint16_t n) {
    static_assert(kInUse == 0, "the word scan looks for a byte that is not 0");
    uint16_t j = 0;
    for (; j + 8u <= n; j = static_cast<uint16_t>(j + 8)) {
        uint64_t word;
        std::memcpy(&word, map + j, sizeof word);
        if (word == 0) continue;
        for (;; ++j)
            if (map[j] != kInUse) return j;
    }
    while (j < n && map[j] == kInUse) ++j;
    return j;
}

// LMRECALLOC; a record that the caller overwrites whole at once is not cleared first.
static void* TakeRecord(LMPOOL* pool, bool clear) {
    const auto recordSize = static_cast<std::size_t>(pool->recordSize);
    // The pages before firstFreePage are full: a search from the first page would pass them over.
    const uint16_t start = pool->firstFreePage > pool->firstPageToSearch ? pool->firstFreePage
                                                                         : pool->firstPageToSearch;
    for (uint16_t i = start; i < pool->pageCount; ++i) {
        LMPAGE& page = pool->pageTable[i];
        if (page.usedCount >= page.recordsInPage) continue;
        uint8_t* map = page.pageBlock;
        const uint16_t from = page.firstFreeRecord;  // no record below it is free
        const auto j = static_cast<uint16_t>(
            from + FirstNotInUse(map + from, static_cast<uint16_t>(page.recordsInPage - from)));
        if (j >= page.recordsInPage) continue;
        ++page.usedCount;
        map[j] = kInUse;
        page.firstFreeRecord = static_cast<uint16_t>(j + 1);
        pool->firstFreePage = i;
        uint8_t* record = map + page.recordsInPage + j * recordSize;
        if (clear) std::memset(record, 0, recordSize);
        return record;
    }
    if (LMPOOLADDPAGE(pool, pool->pageCount) == nullptr) return nullptr;
    LMPAGE& page = pool->pageTable[pool->pageCount];
    IndexPageByAddress(pool, pool->pageCount);
    pool->firstFreePage = pool->pageCount;
    ++pool->pageCount;
    page.usedCount = 1;
    page.firstFreeRecord = 1;
    page.pageBlock[0] = kInUse;
    uint8_t* record = page.pageBlock + page.recordsInPage;
    if (clear) std::memset(record, 0, recordSize);
    return record;
}

void* LMRECALLOC(LMPOOL* pool) { return TakeRecord(pool, true); }

int16_t LMRECFREE(LMPOOL* pool, void* record) {
    if (record == nullptr) return 0;
    uint32_t index = 0;
    const int page_number = PageHoldingRecord(pool, record, &index);
    if (page_number >= 0) {
        LMPAGE& page = pool->pageTable[page_number];
        page.pageBlock[index] = kFree;
        --page.usedCount;
        if (index < page.firstFreeRecord) page.firstFreeRecord = static_cast<uint16_t>(index);
        const auto freed = static_cast<uint16_t>(page_number);
        pool->lastFreedPage = freed;
        if (freed < pool->firstFreePage) pool->firstFreePage = freed;
        return 0;
    }
    win::MessageBox(win::GetFocus(), kLmInvalidData, kLmInvalidDataCaption,
                    win::MB_OK | win::MB_ICONSTOP);
    return -1;
}

int16_t LMRECALLOCN(LMPOOL* pool, uint16_t count, void** destination, const void* source) {
    const auto* from = static_cast<const uint8_t*>(source);
    for (uint16_t i = 0; i < count; ++i) {
        destination[i] = TakeRecord(pool, from == nullptr);
        if (destination[i] == nullptr) return -1;
        if (from != nullptr) {
            std::memcpy(destination[i], from, static_cast<std::size_t>(pool->recordSize));
            from += pool->recordSize;
        }
    }
    return 0;
}
