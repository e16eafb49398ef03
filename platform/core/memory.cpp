// Global memory blocks on the host heap.
//
// Each block carries a small header in front of the address handed out, holding the size asked for
// and the room behind it, so that a reallocation can zero-fill the part that grows and GlobalSize
// can answer. A block that is reallocated to a larger size gets spare room behind it, so that a
// block grown a few bytes at a time (a slot array that takes one more record per call) is copied
// only now and then: growing costs O(1) amortised. Small blocks that are freed wait for the next
// request of their size instead of going back to the C library.
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host_env.h"
#include "win/diag.h"
#include "win/win.h"

namespace win {
namespace {

constexpr std::size_t kHeader = 16;           // keeps the block's base aligned as malloc's own
constexpr std::uint32_t kMagic = 0x51494D47;  // marks a live block

struct BlockHeader {
    std::uint32_t magic;
    DWORD size;      // what the block was last asked to be
    DWORD capacity;  // bytes usable behind the header, at least size
};
static_assert(sizeof(BlockHeader) <= kHeader);

std::size_t g_live_blocks = 0;
std::size_t g_live_heap_blocks = 0;

// A DWORD holds the room of any block.
constexpr std::size_t kMaxBlockRoom = 0xFFFFFFFFu - kHeader;

// A list that grows one record at a time gets a new, slightly larger slot block on every append and
// frees the old one. With the C library's default the freed top of the heap goes back to the
// system each time and is faulted in again by the next append, which costs more than the copying
// itself. Keeping up to 64 MiB of freed heap makes that pattern several times faster.
void KeepFreedHeap() {
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

// A comparison at the limits writes about 4 MiB of line records and as much again of tables into
// memory it has never touched, and the system's first touch of each 4 KiB page costs more than the
// writing itself. So the heap is stretched once, at start, and 4 MiB of the stretch, from its first
// 2 MiB boundary on, are asked to be backed by huge pages: 2 MiB then come in one fault. A run at
// the limits fills those 4 MiB with its line records alone, so that no huge page is left partly
// unused to add to the largest run's peak. The stretch stays address space until it is used.
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own heap is none of this
void* g_below_huge_pages = nullptr;
#endif

void AskForHugePages() {
#ifndef __SANITIZE_ADDRESS__
    constexpr std::size_t kStretch = 16u << 20;  // below the mmap threshold: from the heap's top
    constexpr std::uintptr_t kHugePage = 2u << 20;
    constexpr std::uintptr_t kHugeBytes = 4u << 20;
    void* stretch = std::malloc(kStretch);
    if (stretch == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(stretch);
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    madvise(reinterpret_cast<void*>(from), kHugeBytes, MADV_HUGEPAGE);
    std::free(stretch);  // to the top of the heap, which keeps it
    // The heap's top now begins where the stretch did. A block that is never freed takes up the
    // address space below the first huge page, so that the blocks asked for from now on begin
    // with the huge pages; it is never touched beyond its first bytes.
    constexpr std::uintptr_t kChunkHead = 8;  // the C library's size word before a block
    if (from - start > 4 * kChunkHead) g_below_huge_pages = std::malloc(from - start - kChunkHead);
#endif
}

const bool g_heap_tuned = [] {
    KeepFreedHeap();
    AskForHugePages();
    return true;
}();

BlockHeader* HeaderOf(HGLOBAL block) {
    auto* h = reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeader);
    return h->magic == kMagic ? h : nullptr;
}

char* BaseOf(BlockHeader* h) { return reinterpret_cast<char*>(h) + kHeader; }

// Freed blocks of up to 256 bytes of room, kept by their room in steps of 16 bytes: a record list
// asks for a scratch array of one pointer on every append and frees it at once, and taking it
// from here costs a few loads where malloc and free cost a hundred instructions or more. The
// sanitizer build keeps none, so that it still sees a block used after it was freed.
constexpr DWORD kKeptStep = 16;
constexpr DWORD kKeptSizes = 16;
constexpr int kKeptPerSize = 32;
#ifdef __SANITIZE_ADDRESS__
constexpr DWORD kKeptRoom = 0;
#else
constexpr DWORD kKeptRoom = kKeptStep * kKeptSizes;
#endif

struct KeptBlocks {
    BlockHeader* first;  // the next one is kept in the block's first bytes
    int count;
};
KeptBlocks g_kept[kKeptSizes];

// The room a new block gets: a small one is rounded up, so that it can be kept when freed.
DWORD RoomFor(DWORD bytes) {
    if (bytes > kKeptRoom) return bytes;
    return std::max(kKeptStep, (bytes + kKeptStep - 1) / kKeptStep * kKeptStep);
}

// A kept block with room for bytes, or null.
BlockHeader* TakeKept(DWORD bytes) {
    if (bytes > kKeptRoom) return nullptr;
    KeptBlocks& kept = g_kept[RoomFor(bytes) / kKeptStep - 1];
    BlockHeader* h = kept.first;
    if (h == nullptr) return nullptr;
    std::memcpy(&kept.first, BaseOf(h), sizeof kept.first);
    --kept.count;
    return h;
}

// Keeps a freed block for a later request, when it is small and there is room to keep it.
bool Keep(BlockHeader* h) {
    if (h->capacity > kKeptRoom || h->capacity < kKeptStep) return false;
    KeptBlocks& kept = g_kept[h->capacity / kKeptStep - 1];  // room for at least that step
    if (kept.count == kKeptPerSize) return false;
    std::memcpy(BaseOf(h), &kept.first, sizeof kept.first);
    kept.first = h;
    ++kept.count;
    return true;
}

}  // namespace

HGLOBAL host::SystemEnv::GlobalAlloc(UINT flags, DWORD bytes) {
    BlockHeader* h = TakeKept(bytes);
    if (h != nullptr) {
        if (flags & GMEM_ZEROINIT) std::memset(BaseOf(h), 0, bytes);
    } else {
        const DWORD room = RoomFor(bytes);
        void* raw =
            (flags & GMEM_ZEROINIT) ? std::calloc(1, kHeader + room) : std::malloc(kHeader + room);
        if (raw == nullptr) return nullptr;
        h = static_cast<BlockHeader*>(raw);
        h->capacity = room;
    }
    h->magic = kMagic;
    h->size = bytes;
    ++g_live_blocks;
    return BaseOf(h);
}

namespace {

// Moves a block to room of its own for bytes: half as much again when it grows, so that the next
// small growth fits. Null when the C library has no room, the block then as it was.
[[gnu::noinline]] BlockHeader* MovedForSize(BlockHeader* h, DWORD bytes) {
    std::size_t room = bytes;
    if (bytes > h->size)
        room = std::min<std::size_t>(std::size_t{bytes} + bytes / 2, kMaxBlockRoom);
    void* raw = std::realloc(h, kHeader + room);
    if (raw == nullptr && room > bytes) {
        room = bytes;  // no room to spare: the size asked for may still be had
        raw = std::realloc(h, kHeader + room);
    }
    if (raw == nullptr) return nullptr;
    h = static_cast<BlockHeader*>(raw);
    h->capacity = static_cast<DWORD>(room);
    return h;
}

}  // namespace

HGLOBAL host::SystemEnv::GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    if (block == nullptr) return nullptr;
    BlockHeader* h = HeaderOf(block);
    if (h == nullptr) return nullptr;
    const DWORD old_size = h->size;
    if (!(flags & GMEM_MOVEABLE) && bytes > old_size) return nullptr;  // cannot grow in place
    // Within the room the block has, unless it shrinks to well below it (the room then goes back).
    if (bytes > h->capacity || bytes < h->capacity / 4) {
        h = MovedForSize(h, bytes);
        if (h == nullptr) return nullptr;
    }
    h->size = bytes;
    char* base = BaseOf(h);
    if ((flags & GMEM_ZEROINIT) && bytes > old_size) {
        // Mostly a slot array taking one more record: a single pointer, cleared by one store.
        if (bytes - old_size == sizeof(void*)) {
            const void* const none = nullptr;
            std::memcpy(base + old_size, &none, sizeof none);
        } else {
            std::memset(base + old_size, 0, bytes - old_size);
        }
    }
    return base;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    BlockHeader* h = HeaderOf(block);
    if (h == nullptr) return block;
    h->magic = 0;
    if (!Keep(h)) std::free(h);
    --g_live_blocks;
    return nullptr;
}

DWORD GlobalSize(HGLOBAL block) {
    if (block == nullptr) return 0;
    BlockHeader* h = HeaderOf(block);
    return h ? h->size : 0;
}

// The process heap is the C library's: one handle names it.
HANDLE GetProcessHeap() {
    static char heap;
    return reinterpret_cast<HANDLE>(&heap);
}

LPVOID host::SystemEnv::HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) {
    // A block of no bytes is still a block of its own, as the system's heap gives one.
    const std::size_t size = bytes == 0 ? 1 : bytes;
    void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, size) : std::malloc(size);
    if (block != nullptr) ++g_live_heap_blocks;
    return block;
}

BOOL HeapFree(HANDLE, DWORD, LPVOID block) {
    if (block == nullptr) return 1;
    std::free(block);
    --g_live_heap_blocks;
    return 1;
}

std::size_t diag::LiveGlobalBlocks() { return g_live_blocks; }
std::size_t diag::LiveHeapBlocks() { return g_live_heap_blocks; }

}  // namespace win
