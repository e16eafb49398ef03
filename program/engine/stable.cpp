// NewLines and the sorted S table: reads the new file into one record per normalised line and
// sorts references to those lines by length, then by their bytes taken as signed. Hands on
// NewLines and the S table, which the O table searches for every old line.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine_files.h"
#include "engine_stable.h"
#include "messages.h"
#include "win/win.h"

namespace {

// The table that SortSTable last received; CompareEntries and the O table work on it.
LMLIST* g_table = nullptr;

STENTRY* SortedEntry(int16_t k) { return static_cast<STENTRY*>(g_table->slotArray[k]); }

// Eight bytes of text from p, in an order where unsigned comparison of the words is signed
// comparison of the bytes, the first byte weighing most.
uint64_t SignedOrderWord(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return __builtin_bswap64(word) ^ 0x8080808080808080u;
}

// Compares the first length bytes of two texts as signed bytes: -1, 0 or +1. Reads no byte at or
// past length.
int16_t CompareTexts(const char* p, const char* q, int length) {
    int k = 0;
    for (; k + 8 <= length; k += 8) {
        const uint64_t x = SignedOrderWord(p + k);
        const uint64_t y = SignedOrderWord(q + k);
        if (x != y) return x < y ? -1 : 1;
    }
    for (; k < length; ++k) {
        const auto x = static_cast<signed char>(p[k]);
        const auto y = static_cast<signed char>(q[k]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// One entry of the keyed sort: sixteen bytes of key in an order where the unsigned comparison of
// (high, low) is CompareEntries' order. The first key is the length and the first fifteen bytes;
// entries whose keys tie are sorted again by their next sixteen bytes, and so on, so that no
// comparison touches a text.
struct SortKey {
    uint64_t high;
    uint64_t low;  // bytes at or past the length count as 0
    STENTRY* entry;
};
constexpr int kFirstKeyBytes = 15;
constexpr int kKeyBytes = 16;
// A line's length fits in the first key's first byte.
static_assert(kMaxLineSize <= 256);

// The first key: the length, then bytes 0..14.
SortKey FirstKey(STENTRY* e) {
    const int length = e->length;
    char bytes[kKeyBytes];
    std::memset(bytes, 0x80, sizeof bytes);  // mapped to 0 by SignedOrderWord
    std::memcpy(bytes + 1, e->text, static_cast<std::size_t>(std::min(length, kFirstKeyBytes)));
    const uint64_t high = SignedOrderWord(bytes) & 0x00FFFFFFFFFFFFFFu;
    return SortKey{high | static_cast<uint64_t>(length) << 56, SignedOrderWord(bytes + 8), e};
}

// The key of bytes offset .. offset + 15 of the entry's text.
void NextKey(SortKey& key, int offset) {
    const int length = key.entry->length;
    char bytes[kKeyBytes];
    std::memset(bytes, 0x80, sizeof bytes);
    if (offset < length) {
        std::memcpy(bytes, key.entry->text + offset,
                    static_cast<std::size_t>(std::min(length - offset, kKeyBytes)));
    }
    key.high = SignedOrderWord(bytes);
    key.low = SignedOrderWord(bytes + 8);
}

bool KeyBefore(const SortKey& a, const SortKey& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}
bool SameKey(const SortKey& a, const SortKey& b) { return a.high == b.high && a.low == b.low; }

// keys[0..count) are in order by the bytes before offset; sorts every run of them that ties there
// by the bytes from offset on. The entries of a run have one length, so a run whose texts end
// before offset holds equal texts.
void SortTies(SortKey* keys, int count, int offset) {
    for (int i = 0; i < count;) {
        int j = i + 1;
        while (j < count && SameKey(keys[i], keys[j])) ++j;
        if (j - i > 1 && keys[i].entry->length > offset) {
            for (int k = i; k < j; ++k) NextKey(keys[k], offset);
            std::sort(keys + i, keys + j, KeyBefore);
            SortTies(keys + i, j - i, offset + kKeyBytes);
        }
        i = j;
    }
}

// Sorts slots first..last by their keys; false (nothing changed) without memory for the keys.
bool SortByKeys(int16_t first, int16_t last) {
    const int count = last - first + 1;
    auto* keys =
        static_cast<SortKey*>(std::malloc(sizeof(SortKey) * static_cast<std::size_t>(count)));
    if (keys == nullptr) return false;
    for (int k = 0; k < count; ++k)
        keys[k] = FirstKey(SortedEntry(static_cast<int16_t>(first + k)));
    std::sort(keys, keys + count, KeyBefore);
    SortTies(keys, count, kFirstKeyBytes);
    for (int k = 0; k < count; ++k) g_table->slotArray[first + k] = keys[k].entry;
    std::free(keys);
    return true;
}

}  // namespace

LMLIST* BuildNewLines(const char* name, int16_t line_size) {
    LMLIST* lines = LMCREATE(line_size);
    if (lines == nullptr) return nullptr;
    int16_t file = OpenInputFile(name, 0);
    if (file == -1) {
        LMDESTROY(lines);
        return nullptr;
    }
    char window[kMaxLineSize] = {};
    char line[kMaxLineSize] = {};
    int16_t i = 0;
    int32_t offset = 0;
    while (ReadNextLine(file, name, line_size, window, line, &offset)) {
        // Refused before the list outgrows what the S table and the block list can hold.
        if (i >= kMaxNewLines) {
            ShowTableTooLarge();
            LMDESTROY(lines);
            win::_lclose(file);
            return nullptr;
        }
        if (LMINSERT(lines, i, 1, line) != 0) {
            LMDESTROY(lines);
            win::_lclose(file);
            return nullptr;
        }
        ++i;
    }
    win::_lclose(file);
    return lines;
}

LMLIST* BuildSTable(LMLIST* new_lines, int16_t* count) {
    const int16_t m = static_cast<int16_t>(new_lines->recordCount);
    LMLIST* table = LMCREATE(sizeof(STENTRY));
    if (table == nullptr) return nullptr;
    if (LMINSERT(table, 0, static_cast<int16_t>(m + 1), nullptr) != 0) {
        LMDESTROY(table);
        return nullptr;
    }
    for (int16_t k = 1; k <= m; ++k) {
        auto* entry = static_cast<STENTRY*>(table->slotArray[k]);
        entry->line = k;
        entry->text = static_cast<char*>(new_lines->slotArray[k - 1]);
        entry->length = static_cast<int16_t>(win::lstrlen(entry->text));
        entry->chain = nullptr;
    }
    *count = m;
    return table;
}

void SortSTable(LMLIST* table, int16_t first, int16_t last) {
    g_table = table;
    // Any order ascending by CompareEntries is the same to every later stage: equal entries stand
    // together either way. The quicksort serves when there is no memory for the keys.
    if (last - first < 1) return;
    if (!SortByKeys(first, last)) SortRange(first, last);
}

int16_t CompareEntries(int16_t a, int16_t b) {
    const STENTRY* x = SortedEntry(a);
    const STENTRY* y = SortedEntry(b);
    if (x->length < y->length) return -1;
    if (x->length > y->length) return 1;
    // A text holds no NUL before its length, so equal lengths compare up to the length.
    return CompareTexts(x->text, y->text, x->length);
}

void SetPivot(int16_t k) {
    STENTRY* scratch = SortedEntry(0);
    const STENTRY* pivot = SortedEntry(k);
    scratch->line = pivot->line;
    scratch->length = pivot->length;
    scratch->text = pivot->text;
}

void SwapSlots(int16_t a, int16_t b) {
    void* t = g_table->slotArray[a];
    g_table->slotArray[a] = g_table->slotArray[b];
    g_table->slotArray[b] = t;
}

// Quicksort with a three-way partition around a copy of the middle entry held in the scratch
// slot, so that no pivot position has to be followed while slots move.
void SortRange(int16_t lo, int16_t hi) {
    SetPivot(static_cast<int16_t>((lo + hi) / 2));
    int16_t i = lo;
    int16_t j = hi;
    int16_t g = hi;
    while (i <= j) {
        while (CompareEntries(i, 0) == -1 && i < j) ++i;
        int16_t r;
        while ((r = CompareEntries(j, 0)) != -1 && i < j) {
            if (r == 1) {
                SwapSlots(j, g);
                --g;
            }
            --j;
        }
        switch (CompareEntries(i, 0)) {
            case 1:
                SwapSlots(i, j);
                ++i;
                SwapSlots(j, g);
                --j;
                --g;
                break;
            case 0:
                SwapSlots(i, j);
                ++i;
                --j;
                break;
            default:
                ++i;
                break;
        }
    }
    // lo..j below the pivot, j+1..g equal to it, g+1..hi above it.
    if (lo < j) SortRange(lo, j);
    if (g + 1 < hi) SortRange(static_cast<int16_t>(g + 1), hi);
}
