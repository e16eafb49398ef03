// NewLines and the sorted S table: reads the new file into one record per normalised line and
// sorts references to those lines by length, then by their bytes taken as signed. Hands on
// NewLines and the S table, which the O table searches for every old line.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine_files.h"
#include "engine_stable.h"
#include "messages.h"
#include "win/win.h"

namespace {

STENTRY* SortedEntry(const LMLIST* table, int16_t k) {
    return static_cast<STENTRY*>(table->slotArray[k]);
}

// Eight bytes of text from p, in an order where unsigned comparison of the words is signed
// comparison of the bytes, the first byte weighing most.
uint64_t SignedOrderWord(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return __builtin_bswap64(word) ^ 0x8080808080808080u;
}

int16_t SignedByteOrder(char x, char y) {
    return static_cast<signed char>(x) < static_cast<signed char>(y) ? -1 : 1;
}

// Compares the first length bytes of two texts as signed bytes: -1, 0 or +1. Reads no byte at or
// past length. A stretch shorter than a step at the end is compared as the last full step of the
// texts: the bytes it takes again are equal already, so the first byte that differs decides.
int16_t CompareTexts(const char* p, const char* q, int length) {
    int k = 0;
#if defined(__SSE2__)
    if (length >= 16) {
        for (;; k += 16) {
            if (k > length - 16) k = length - 16;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
            const unsigned differ = _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) ^ 0xFFFFu;
            if (differ != 0) {
                const int at = k + __builtin_ctz(differ);
                return SignedByteOrder(p[at], q[at]);
            }
            if (k == length - 16) return 0;
        }
    }
#endif
    if (length >= 8) {
        for (;; k += 8) {
            if (k > length - 8) k = length - 8;
            const uint64_t x = SignedOrderWord(p + k);
            const uint64_t y = SignedOrderWord(q + k);
            if (x != y) return x < y ? -1 : 1;
            if (k == length - 8) return 0;
        }
    }
    for (; k < length; ++k) {
        if (p[k] != q[k]) return SignedByteOrder(p[k], q[k]);
    }
    return 0;
}

// One entry of the sort and eight bytes of its text, mapped so that unsigned comparison of the
// words of two texts of one length that agree on every byte before them is CompareEntries' order.
struct SortItem {
    uint64_t word;
    STENTRY* entry;
};
constexpr int kWordBytes = 8;

// The word of a text that ends within eight bytes of offset; see TextWord.
[[gnu::noinline]] uint64_t TailWord(const STENTRY* e, int offset) {
    const int left = e->length - offset;
    if (left <= 0) return 0;
    if (e->length >= kWordBytes) {
        // The text's last eight bytes, moved up so that byte offset weighs most.
        return SignedOrderWord(e->text + e->length - kWordBytes) << (8 * (kWordBytes - left));
    }
    char bytes[kWordBytes];
    std::memset(bytes, 0x80, sizeof bytes);  // mapped to 0 by SignedOrderWord
    for (int k = 0; k < left; ++k) bytes[k] = e->text[offset + k];
    return SignedOrderWord(bytes);
}

// Bytes offset .. offset + 7 of the entry's text as a word; bytes at or past the length count as
// 0. Reads no byte outside the text.
inline uint64_t TextWord(const STENTRY* e, int offset) {
    return e->length - offset >= kWordBytes ? SignedOrderWord(e->text + offset)
                                            : TailWord(e, offset);
}

// Whether a orders before b, both of one length and agreeing on the bytes before offset, where
// the words hold the bytes from offset.
bool TextBefore(const SortItem& a, const SortItem& b, int offset) {
    if (a.word != b.word) return a.word < b.word;
    const int from = offset + kWordBytes;
    const int length = a.entry->length;
    return from < length &&
           CompareTexts(a.entry->text + from, b.entry->text + from, length - from) == -1;
}

void InsertionSort(SortItem* items, int count, int offset) {
    for (int i = 1; i < count; ++i) {
        const SortItem item = items[i];
        int j = i;
        for (; j > 0 && TextBefore(item, items[j - 1], offset); --j) items[j] = items[j - 1];
        items[j] = item;
    }
}

uint64_t Median(uint64_t a, uint64_t b, uint64_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The pivot: the median of three words, or for many items the median of three such medians
// spread over the whole range, which stays near the middle also where earlier partitions left
// runs of ascending words.
uint64_t PivotWord(const SortItem* items, int count) {
    const auto word = [items](int k) { return items[k].word; };
    if (count < 40) return Median(word(0), word(count / 2), word(count - 1));
    const int step = count / 8;
    const int mid = count / 2;
    return Median(Median(word(0), word(step), word(2 * step)),
                  Median(word(mid - step), word(mid), word(mid + step)),
                  Median(word(count - 1 - 2 * step), word(count - 1 - step), word(count - 1)));
}

// Puts the items below pivot first and those above it last, the equal ones between: below and
// above receive where the equal ones begin and end. The equal ones met on the way are parked at
// both ends and moved to the middle at the close, so that distinct words cost few exchanges.
void Partition(SortItem* items, int count, uint64_t pivot, int& below, int& above) {
    int low_end = 0;  // items[0..low_end) and items[high_start..count) equal pivot
    int high_start = count;
    int i = 0;
    int j = count - 1;
    for (;;) {
        for (; i <= j && items[i].word <= pivot; ++i) {
            if (items[i].word == pivot) std::swap(items[low_end++], items[i]);
        }
        for (; i <= j && items[j].word >= pivot; --j) {
            if (items[j].word == pivot) std::swap(items[j], items[--high_start]);
        }
        if (i > j) break;
        std::swap(items[i++], items[j--]);
    }
    // items[low_end..i) are below, items[i..high_start) above.
    const int low_moved = std::min(low_end, i - low_end);
    std::swap_ranges(items, items + low_moved, items + i - low_moved);
    const int high_moved = std::min(count - high_start, high_start - i);
    std::swap_ranges(items + i, items + i + high_moved, items + count - high_moved);
    below = i - low_end;
    above = i + (count - high_start);
}

// Loads the words of the items at offset; false when they are all equal.
bool LoadWords(SortItem* items, int count, int offset) {
    const uint64_t first = items[0].word = TextWord(items[0].entry, offset);
    uint64_t differ = 0;
    for (int k = 1; k < count; ++k) {
        items[k].word = TextWord(items[k].entry, offset);
        differ |= items[k].word ^ first;
    }
    return differ != 0;
}

// Partitions of one word that SortFrom makes on the way to any item before the comparison sort
// takes over: twice the depth of an even split.
int PartitionBudget(int count) {
    int depth = 2;
    for (; count > 1; count /= 2) depth += 2;
    return depth;
}

// A quicksort on the words in three parts, the middle part (equal words) then going on with the
// next eight bytes: texts that share long beginnings cost one pass per shared word, not a
// comparison of the beginnings on every step. items[0..count) have one length and agree on the
// bytes before offset; their words hold the bytes from offset. Past depth partitions on one word
// the comparison sort takes over, so that no input makes the sort quadratic.
void SortFrom(SortItem* items, int count, int offset, int depth) {
    constexpr int kInsertionItems = 16;
    while (count > kInsertionItems) {
        if (depth-- == 0) {
            std::sort(items, items + count, [offset](const SortItem& a, const SortItem& b) {
                return TextBefore(a, b, offset);
            });
            return;
        }
        int below;  // items[0..below) < pivot, items[below..above) = pivot, items[above..) > pivot
        int above;
        Partition(items, count, PivotWord(items, count), below, above);
        SortFrom(items, below, offset, depth);
        SortFrom(items + above, count - above, offset, depth);
        // The equal ones agree on eight more bytes, and on many more where lines share long
        // beginnings: words that are all equal need no partition.
        items += below;
        count = above - below;
        do {
            offset += kWordBytes;
            if (offset >= items[0].entry->length) return;  // equal texts
        } while (!LoadWords(items, count, offset));
        depth = PartitionBudget(count);
    }
    InsertionSort(items, count, offset);
}

// Sorts slots first..last: by length with one counting pass, then every length's texts by
// SortFrom. False (nothing changed) without memory for the items or for a length beyond a line's.
bool SortByWords(LMLIST* table, int16_t first, int16_t last) {
    const int count = last - first + 1;
    void** slots = table->slotArray + first;
    int starts[kMaxLineSize + 1] = {};
    for (int k = 0; k < count; ++k) {
        const int length = static_cast<STENTRY*>(slots[k])->length;
        if (length < 0 || length >= kMaxLineSize) return false;
        ++starts[length + 1];
    }
    for (int length = 1; length <= kMaxLineSize; ++length) starts[length] += starts[length - 1];
    auto* items =
        static_cast<SortItem*>(std::malloc(sizeof(SortItem) * static_cast<std::size_t>(count)));
    if (items == nullptr) return false;
    int next[kMaxLineSize];
    std::memcpy(next, starts, sizeof next);
    for (int k = 0; k < count; ++k) {
        auto* entry = static_cast<STENTRY*>(slots[k]);
        items[next[entry->length]++] = SortItem{TextWord(entry, 0), entry};
    }
    for (int length = 1; length < kMaxLineSize; ++length) {
        const int size = starts[length + 1] - starts[length];
        if (size > 1) SortFrom(items + starts[length], size, 0, PartitionBudget(size));
    }
    for (int k = 0; k < count; ++k) slots[k] = items[k].entry;
    std::free(items);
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
    char window[kMaxLineSize];
    char line[kMaxLineSize] = {};
    LineReader reader(file, name, line_size, window);
    int16_t i = 0;
    int32_t offset = 0;
    while (reader.Next(line, &offset)) {
        // Refused before the list outgrows what the S table and the block list can hold.
        if (i >= kMaxNewLines) {
            ShowTableTooLarge(name, kMaxNewLines);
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
        entry->length = static_cast<int16_t>(std::strlen(entry->text));  // as lstrlen counts
        entry->chain = nullptr;
    }
    *count = m;
    return table;
}

void SortSTable(LMLIST* table, int16_t first, int16_t last) {
    // Any order ascending by CompareEntries is the same to every later stage: equal entries stand
    // together either way. The quicksort serves when there is no memory for the items.
    if (last - first < 1) return;
    if (!SortByWords(table, first, last)) SortRange(table, first, last);
}

int16_t CompareEntries(const LMLIST* table, int16_t a, int16_t b) {
    const STENTRY* x = SortedEntry(table, a);
    const STENTRY* y = SortedEntry(table, b);
    if (x->length < y->length) return -1;
    if (x->length > y->length) return 1;
    // A text holds no NUL before its length, so equal lengths compare up to the length.
    return CompareTexts(x->text, y->text, x->length);
}

void SetPivot(LMLIST* table, int16_t k) {
    STENTRY* scratch = SortedEntry(table, 0);
    const STENTRY* pivot = SortedEntry(table, k);
    scratch->line = pivot->line;
    scratch->length = pivot->length;
    scratch->text = pivot->text;
}

void SwapSlots(LMLIST* table, int16_t a, int16_t b) {
    void* t = table->slotArray[a];
    table->slotArray[a] = table->slotArray[b];
    table->slotArray[b] = t;
}

// Quicksort with a three-way partition around a copy of the middle entry held in the scratch
// slot, so that no pivot position has to be followed while slots move.
void SortRange(LMLIST* table, int16_t lo, int16_t hi) {
    SetPivot(table, static_cast<int16_t>((lo + hi) / 2));
    int16_t i = lo;
    int16_t j = hi;
    int16_t g = hi;
    while (i <= j) {
        while (CompareEntries(table, i, 0) == -1 && i < j) ++i;
        int16_t r;
        while ((r = CompareEntries(table, j, 0)) != -1 && i < j) {
            if (r == 1) {
                SwapSlots(table, j, g);
                --g;
            }
            --j;
        }
        switch (CompareEntries(table, i, 0)) {
            case 1:
                SwapSlots(table, i, j);
                ++i;
                SwapSlots(table, j, g);
                --j;
                --g;
                break;
            case 0:
                SwapSlots(table, i, j);
                ++i;
                --j;
                break;
            default:
                ++i;
                break;
        }
    }
    // lo..j below the pivot, j+1..g equal to it, g+1..hi above it.
    if (lo < j) SortRange(table, lo, j);
    if (g + 1 < hi) SortRange(table, static_cast<int16_t>(g + 1), hi);
}
