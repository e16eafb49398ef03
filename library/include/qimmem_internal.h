// The record list manager's inside: pools, slot arrays and the library-wide state.
//
// None of this is exported from libqimmem.so. Tests reach it through the static build of the same
// sources (qimmem_testing).
#pragma once

#include <cstdint>

#include "qimmem.h"

// One entry of a pool's page table.
struct LMPAGE {
    uint16_t recordsInPage;    // N = 2^k, fixed when the page is made
    uint16_t usedCount;        // records of this page now handed out
    uint16_t firstFreeRecord;  // no record below it is free: where the first-fit scan may begin
    uint8_t* pageBlock;        // free map of N bytes (0xFF free, 0 in use), then N records
};

struct LMPOOL {
    uint16_t useCount;      // lists sharing the pool
    int16_t recordSize;     // R
    int16_t pageShift;      // k: each page holds 2^k records
    uint16_t pageCapacity;  // entries the page table has room for
    uint16_t pageCount;     // entries 0 .. pageCount - 1 describe pages
    uint16_t firstPageToSearch;
    LMPAGE* pageTable;
    // Indexes that only make the searches quicker: the record handed out and the page a record is
    // found in are those the plain searches from page 0 would find.
    uint16_t firstFreePage;       // every page below it is full
    uint16_t lastFreedPage;       // the page the last released record was found in
    uint16_t* pagesByAddress;     // page numbers by their blocks' addresses, on the host heap
    uint16_t pagesByAddressRoom;  // entries it has room for
    bool pagesByAddressLost;      // no host memory for it: the plain page search serves
    uint64_t recordReciprocal;    // ceil(2^32 / R), for record numbers without a division
};

// Slots of a small slot block; the head before slot 0 is one slot wide.
constexpr int kSmallSlotCount = 100;
constexpr int16_t kSmallSlotBlockSize = static_cast<int16_t>((1 + kSmallSlotCount) * sizeof(void*));
// Pointers are longer than the records' designers assumed, but the list length limit stays.
constexpr uint16_t kMaxRecordCount = 16382;
constexpr uint32_t kMaxInsertBytes = 65535;
constexpr uint32_t kReserveBlockSize = 1024;
// Every page carries at least this many bytes of record data (unless a record is larger).
constexpr int16_t kPageDataBytes = 0x4000;

// ---- Library-wide state (one instance per process) ----------------------------------------------
extern void* lmReserveBlock;
extern LMLIST* lmHeaderList;
extern int16_t lmHeaderFreeHead;
extern LMLIST* lmArrayList;
extern int16_t lmArrayFreeHead;

// ---- Record pools -------------------------------------------------------------------------------
void* LMGLOBALALLOC(uint32_t size);
// LMGLOBALALLOC with the given block flags (the question and the reserve work the same), and
// without zero-filling, for a caller that writes every byte of the block at once.
void* LmGlobalAllocFlags(uint32_t size, unsigned int flags);
void* LmGlobalAllocUncleared(uint32_t size);
// Reallocates a block to size bytes, movable, zero-filling the growth, through the same request
// path as LMGLOBALALLOC: the reserve goes at the first refusal, then the question. Null after
// Cancel, with the block as it was.
void* LmGlobalReAlloc(void* block, uint32_t size);
LMPOOL* LMPOOLCREATE(int16_t recordSize);
LMPOOL* LMPOOLADDPAGE(LMPOOL* pool, uint16_t pageIndex);
void LMPOOLFREE(LMPOOL* pool);
void* LMRECALLOC(LMPOOL* pool);
int16_t LMRECFREE(LMPOOL* pool, void* record);
// LMRECFREE on each of count records in turn (null ones are passed over), as a list's records go
// back when it is destroyed; an invalid one is reported and the others still go back.
void LmRecFreeEach(LMPOOL* pool, void* const* records, uint16_t count);
// LmRecFreeEach for records of a pool that is freed right after: each record is checked and an
// invalid one reported, but no free map is marked, since nothing reads them again.
void LmRecCheckEach(LMPOOL* pool, void* const* records, uint16_t count);
int16_t LMRECALLOCN(LMPOOL* pool, uint16_t count, void** destination, const void* source);

// ---- Slot arrays --------------------------------------------------------------------------------
void** LMSLOTSALLOC(int16_t n);
// LMSLOTSALLOC for a caller that fills slots 0 .. overwritten - 1 at once: a large block then comes
// zero-filled from slot overwritten on, so those slots are not cleared only to be written again.
void** LmSlotsAllocFor(int16_t n, uint16_t overwritten);
void LMSLOTSFREE(LMLIST* list);
int16_t LMSLOTSRESIZE(LMLIST* list, uint16_t n);
// The 16-bit word in the head before slot 0: the small block's index in the array list, or -1.
inline int16_t& SlotBlockHeadWord(void** slots) { return *reinterpret_cast<int16_t*>(slots - 1); }

// ---- Start --------------------------------------------------------------------------------------
// The library's own start routine: LMINIT, then the reserve block. 1 ready, 0 failed.
int16_t StartLibrary();
