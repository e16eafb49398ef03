// Global memory blocks on the host heap.
//
// Each block carries a small header in front of the address handed out, holding its size, so that
// a reallocation can zero-fill the part that grows and GlobalSize can answer.
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "win/backend.h"
#include "win/diag.h"
#include "win/win.h"

namespace win {
namespace {

constexpr std::size_t kHeader = 16;  // keeps the block's base aligned as malloc's own
constexpr std::uint32_t kMagic = 0x51494D47;  // marks a live block

struct BlockHeader {
    std::uint32_t magic;
    DWORD size;
};
static_assert(sizeof(BlockHeader) <= kHeader);

std::size_t g_live_blocks = 0;

// A list that grows one record at a time gets a new, slightly larger slot block on every append and
// frees the old one. With the C library's default the freed top of the heap goes back to the
// system each time and is faulted in again by the next append, which costs more than the copying
// itself. Keeping up to 64 MiB of freed heap makes that pattern several times faster.
const bool g_heap_tuned = [] {
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    return true;
}();

BlockHeader* HeaderOf(HGLOBAL block) {
    auto* h = reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kHeader);
    return h->magic == kMagic ? h : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    if (CurrentBackend().RefuseBlockRequest(bytes)) return nullptr;
    void* raw = (flags & GMEM_ZEROINIT) ? std::calloc(1, kHeader + bytes) : std::malloc(kHeader + bytes);
    if (raw == nullptr) return nullptr;
    auto* h = static_cast<BlockHeader*>(raw);
    h->magic = kMagic;
    h->size = bytes;
    ++g_live_blocks;
    return static_cast<char*>(raw) + kHeader;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) {
    if (block == nullptr) return nullptr;
    BlockHeader* h = HeaderOf(block);
    if (h == nullptr) return nullptr;
    if (CurrentBackend().RefuseBlockRequest(bytes)) return nullptr;
    DWORD old_size = h->size;
    if (!(flags & GMEM_MOVEABLE) && bytes > old_size) return nullptr;  // cannot grow in place
    void* raw = std::realloc(h, kHeader + bytes);
    if (raw == nullptr) return nullptr;
    h = static_cast<BlockHeader*>(raw);
    h->size = bytes;
    char* base = static_cast<char*>(raw) + kHeader;
    if ((flags & GMEM_ZEROINIT) && bytes > old_size) std::memset(base + old_size, 0, bytes - old_size);
    return base;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block == nullptr) return nullptr;
    BlockHeader* h = HeaderOf(block);
    if (h == nullptr) return block;
    h->magic = 0;
    std::free(h);
    --g_live_blocks;
    return nullptr;
}

DWORD GlobalSize(HGLOBAL block) {
    if (block == nullptr) return 0;
    BlockHeader* h = HeaderOf(block);
    return h ? h->size : 0;
}

std::size_t diag::LiveGlobalBlocks() { return g_live_blocks; }

}  // namespace win
