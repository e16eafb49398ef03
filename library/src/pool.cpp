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

// The number of the record that lies distance bytes into a record area, if one begins there. A
// record area holds less than 2^15 bytes, and below that the product with ceil(2^32 / R) divided
// by 2^32 is the exact quotient; a multiplication costs less than a division in a release of every
// record of a list.
uint32_t RecordNumber(const LMPOOL* pool, std::uintptr_t distance) {
    return static_cast<uint32_t>((distance * pool->recordReciprocal) >> 32);
}

// Record area of a page as addresses, so that any pointer can be tested against it.
bool RecordIndexInPage(const LMPOOL* pool, const LMPAGE& page, const void* record,
                       uint32_t* index) {
    if (page.pageBlock == nullptr) return false;
    auto start = reinterpret_cast<std::uintptr_t>(page.pageBlock) + page.recordsInPage;
    auto p = reinterpret_cast<std::uintptr_t>(record);
    const auto record_size = static_cast<std::uintptr_t>(pool->recordSize);
    if (p < start || p - start >= page.recordsInPage * record_size) return false;
    const std::uintptr_t distance = p - start;
    const uint32_t number = RecordNumber(pool, distance);
    if (number * record_size != distance) return false;
    *index = number;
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

// The requests after the platform's first refusal, kept apart from the first request, which is
// made for every record appended and nearly always granted.
[[gnu::noinline]] static void* AllocAfterRefusal(uint32_t size, win::UINT flags) {
    while (RetryRefusedBlock()) {
        void* block = win::GlobalAlloc(flags, size);
        if (block != nullptr) return block;
    }
    return nullptr;
}

[[gnu::noinline]] static void* ReAllocAfterRefusal(void* block, uint32_t size) {
    while (RetryRefusedBlock()) {
        void* grown = win::GlobalReAlloc(block, size, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
        if (grown != nullptr) return grown;
    }
    return nullptr;
}

void* LmGlobalAllocFlags(uint32_t size, win::UINT flags) {
    void* block = win::GlobalAlloc(flags, size);
    return block != nullptr ? block : AllocAfterRefusal(size, flags);
}

void* LMGLOBALALLOC(uint32_t size) { return LmGlobalAllocFlags(size, kLibraryBlock); }

void* LmGlobalAllocUncleared(uint32_t size) {
    return LmGlobalAllocFlags(size, kLibraryBlock & ~win::GMEM_ZEROINIT);
}

void* LmGlobalReAlloc(void* block, uint32_t size) {
    void* grown = win::GlobalReAlloc(block, size, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT);
    return grown != nullptr ? grown : ReAllocAfterRefusal(block, size);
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
    pool->recordReciprocal = ((uint64_t{1} << 32) + static_cast<uint64_t>(recordSize) - 1) /
                             static_cast<uint64_t>(recordSize);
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

// First fit: the page and the record in it that a search from the first page to search names, the
// lowest free record of the lowest page that has one. False when every page is full.
static bool FindFirstFree(const LMPOOL* pool, uint16_t* page_number, uint16_t* record_number) {
    // The pages before firstFreePage are full: a search from the first page would pass them over.
    const uint16_t start = pool->firstFreePage > pool->firstPageToSearch ? pool->firstFreePage
                                                                         : pool->firstPageToSearch;
    // Mostly the record behind the last one taken, in a page being filled.
    if (start < pool->pageCount) {
        const LMPAGE& page = pool->pageTable[start];
        const uint16_t j = page.firstFreeRecord;
        if (j < page.recordsInPage && page.pageBlock[j] != kInUse) {
            *page_number = start;
            *record_number = j;
            return true;
        }
    }
    for (uint16_t i = start; i < pool->pageCount; ++i) {
        const LMPAGE& page = pool->pageTable[i];
        if (page.usedCount >= page.recordsInPage) continue;
        const uint16_t from = page.firstFreeRecord;  // no record below it is free
        const auto j = static_cast<uint16_t>(
            from +
            FirstNotInUse(page.pageBlock + from, static_cast<uint16_t>(page.recordsInPage - from)));
        if (j >= page.recordsInPage) continue;
        *page_number = i;
        *record_number = j;
        return true;
    }
    return false;
}

// How many of the records from j on, up to limit, are free one after another.
static uint16_t FreeRunLength(const uint8_t* map, uint16_t j, uint16_t limit) {
    uint16_t k = j;
    // Eight map bytes at a time while none of them is 0 (in use).
    constexpr uint64_t kOnes = 0x0101010101010101u;
    for (uint64_t word; k + 8u <= limit; k = static_cast<uint16_t>(k + 8)) {
        std::memcpy(&word, map + k, sizeof word);
        if (((word - kOnes) & ~word & (kOnes << 7)) != 0) break;
    }
    while (k < limit && map[k] != kInUse) ++k;
    return static_cast<uint16_t>(k - j);
}

// Takes up to want records at once, as that many first-fit searches in a row would: the record
// first fit names, and behind it, in the same page, each further free record that the next search
// would name. Their addresses go to records; they are neither cleared nor copied into. Returns how
// many were taken, 0 when a new page was needed and could not be had.
static uint16_t TakeRecords(LMPOOL* pool, uint16_t want, void** records) {
    uint16_t i = 0;
    uint16_t j = 0;
    if (!FindFirstFree(pool, &i, &j)) {
        if (LMPOOLADDPAGE(pool, pool->pageCount) == nullptr) return 0;
        IndexPageByAddress(pool, pool->pageCount);
        i = pool->pageCount++;
    }
    LMPAGE& page = pool->pageTable[i];
    uint8_t* map = page.pageBlock;
    const auto record_size = static_cast<std::size_t>(pool->recordSize);
    uint8_t* record = map + page.recordsInPage + j * record_size;
    pool->firstFreePage = i;
    if (want == 1) {  // one record at a time is how a file's lines are appended
        map[j] = kInUse;
        ++page.usedCount;
        page.firstFreeRecord = static_cast<uint16_t>(j + 1);
        records[0] = record;
        return 1;
    }
    // The first fit record is free; the run goes on behind it.
    const auto limit =
        static_cast<uint16_t>(std::min<uint32_t>(page.recordsInPage, uint32_t{j} + want));
    const auto taken =
        static_cast<uint16_t>(1 + FreeRunLength(map, static_cast<uint16_t>(j + 1), limit));
    std::memset(map + j, kInUse, taken);
    page.usedCount = static_cast<uint16_t>(page.usedCount + taken);
    page.firstFreeRecord = static_cast<uint16_t>(j + taken);
    for (uint16_t t = 0; t < taken; ++t, record += record_size) records[t] = record;
    return taken;
}

void* LMRECALLOC(LMPOOL* pool) {
    void* record = nullptr;
    if (TakeRecords(pool, 1, &record) == 0) return nullptr;
    std::memset(record, 0, static_cast<std::size_t>(pool->recordSize));
    return record;
}

// Marks record index of a page free again.
static void MarkFree(LMPOOL* pool, uint16_t page_number, uint32_t index) {
    LMPAGE& page = pool->pageTable[page_number];
    page.pageBlock[index] = kFree;
    --page.usedCount;
    if (index < page.firstFreeRecord) page.firstFreeRecord = static_cast<uint16_t>(index);
    pool->lastFreedPage = page_number;
    if (page_number < pool->firstFreePage) pool->firstFreePage = page_number;
}

static void ShowInvalidData() {
    win::MessageBox(win::GetFocus(), kLmInvalidData, kLmInvalidDataCaption,
                    win::MB_OK | win::MB_ICONSTOP);
}

int16_t LMRECFREE(LMPOOL* pool, void* record) {
    if (record == nullptr) return 0;
    uint32_t index = 0;
    const int page_number = PageHoldingRecord(pool, record, &index);
    if (page_number < 0) {
        ShowInvalidData();
        return -1;
    }
    MarkFree(pool, static_cast<uint16_t>(page_number), index);
    return 0;
}

// LMRECFREE on each record in turn. Without marking, the records are only checked, for a pool
// that is freed as a whole right after.
template <bool kMark>
static void ReleaseEach(LMPOOL* pool, void* const* records, uint16_t count) {
    // The record area of the page the record before was found in: a list's records mostly lie
    // one after another in its pages, and are then found without a search.
    std::uintptr_t start = 0;
    std::uintptr_t area = 0;
    uint16_t page_number = 0;
    bool released = false;
    uint16_t lowest_page = pool->firstFreePage;
    const auto record_size = static_cast<std::uintptr_t>(pool->recordSize);
    const uint64_t reciprocal = pool->recordReciprocal;
    for (uint16_t i = 0; i < count; ++i) {
        const auto p = reinterpret_cast<std::uintptr_t>(records[i]);
        if (p == 0) continue;
        uint32_t index = 0;
        if (p - start < area) {  // below start the difference wraps to a large one
            // Pages do not overlap: off a record boundary here, it is no record of the pool.
            index = static_cast<uint32_t>(((p - start) * reciprocal) >> 32);
            if (index * record_size != p - start) {
                ShowInvalidData();
                continue;
            }
        } else {
            const int found = PageHoldingRecord(pool, records[i], &index);
            if (found < 0) {
                ShowInvalidData();
                continue;
            }
            page_number = static_cast<uint16_t>(found);
            const LMPAGE& page = pool->pageTable[page_number];
            start = reinterpret_cast<std::uintptr_t>(page.pageBlock) + page.recordsInPage;
            area = page.recordsInPage * record_size;
        }
        if constexpr (kMark) {
            LMPAGE& page = pool->pageTable[page_number];
            page.pageBlock[index] = kFree;
            --page.usedCount;
            if (index < page.firstFreeRecord) page.firstFreeRecord = static_cast<uint16_t>(index);
            if (page_number < lowest_page) lowest_page = page_number;
            released = true;
        }
    }
    if (released) {
        pool->lastFreedPage = page_number;
        pool->firstFreePage = lowest_page;
    }
}

void LmRecFreeEach(LMPOOL* pool, void* const* records, uint16_t count) {
    ReleaseEach<true>(pool, records, count);
}

void LmRecCheckEach(LMPOOL* pool, void* const* records, uint16_t count) {
    ReleaseEach<false>(pool, records, count);
}

int16_t LMRECALLOCN(LMPOOL* pool, uint16_t count, void** destination, const void* source) {
    const auto* from = static_cast<const uint8_t*>(source);
    const auto record_size = static_cast<std::size_t>(pool->recordSize);
    for (uint16_t i = 0; i < count;) {
        const uint16_t taken = TakeRecords(pool, static_cast<uint16_t>(count - i), destination + i);
        if (taken == 0) {
            destination[i] = nullptr;
            return -1;
        }
        // The records of one take lie one after another, as the source's do.
        const std::size_t bytes = taken * record_size;
        if (from != nullptr) {
            std::memcpy(destination[i], from, bytes);
            from += bytes;
        } else {
            std::memset(destination[i], 0, bytes);
        }
        i = static_cast<uint16_t>(i + taken);
    }
    return 0;
}
