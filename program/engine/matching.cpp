// Line matching: pairs old lines with equal new lines from the O table alone, never looking at
// a text. Lines unique on both sides of a range anchor pairs, anchors grow into diagonal blocks,
// pairs that cross a longer block are undone, and every gap is matched again the same way.
// Hands on OldToNew and NewToOld, which the report walks in step.
//
// Two ways to the same pairs, chosen once for the whole MatchLines: indexed, where the lines'
// classes and the scratch arrays are at hand, chain membership is one comparison of classes and
// crossings are found by bounds and segment trees; plain, the chains are walked and crossings
// found by scans.
#include <algorithm>
#include <cstring>

#include "engine_files.h"
#include "engine_matching.h"
#include "engine_prepare.h"
#include "messages.h"
#include "win/win.h"

namespace {

constexpr int32_t kArrayBytesLimit = 65520;

BLOCKREC* Block(MatchWork& w, int k) { return static_cast<BLOCKREC*>(w.blocks->slotArray[k]); }

// Whether new line b is in old line a's chain.
template <bool kIndexed>
bool InChain(const MatchWork& w, int a, int b) {
    // Old lines outside 1..n have no chain.
    if (a < 1 || a > w.n) return false;
    if constexpr (kIndexed) {
        const int16_t c = w.classes->of_old[a];
        return c != 0 && b >= 1 && b <= w.m && c == w.classes->of_new[b];
    } else {
        for (const OTNODE* node = w.otable[a]; node != nullptr; node = node->next) {
            if (node->new_line == b) return true;
        }
        return false;
    }
}

// The one new line of old line a's chain inside nlo..nhi, or 0 when there is none or more.
template <bool kIndexed>
int OnlyLineInside(const MatchWork& w, int a, int nlo, int nhi) {
    if constexpr (kIndexed) {
        const LineClasses& classes = *w.classes;
        const int c = classes.of_old[a];
        if (c == 0) return 0;
        const int16_t* begin = classes.lines + classes.first_slot[c];
        const int16_t* end = classes.lines + classes.first_slot[c + 1];
        // Most ranges start at or before the class's first line: no search then.
        const int16_t* at = *begin >= nlo ? begin : std::lower_bound(begin + 1, end, nlo);
        if (at == end || *at < nlo || *at > nhi) return 0;
        return at + 1 == end || at[1] > nhi ? *at : 0;
    } else {
        int seen = 0;
        int b = 0;
        // Two hits inside the range are enough to know the text is not unique there.
        for (const OTNODE* node = w.otable[a]; node != nullptr && seen < 2; node = node->next) {
            if (node->new_line >= nlo && node->new_line <= nhi) {
                ++seen;
                b = node->new_line;
            }
        }
        return seen == 1 ? b : 0;
    }
}

// TryMatchPair, in a form that the growing of blocks takes inline.
template <bool kIndexed>
bool PairIfChained(MatchWork& w, int a, int b) {
    if (!InChain<kIndexed>(w, a, b)) return false;
    if (w.old_to_new[a] != 0 || w.new_to_old[b] != 0) return false;
    w.old_to_new[a] = static_cast<int16_t>(b);
    w.new_to_old[b] = static_cast<int16_t>(a);
    return true;
}

// Stable merge sort of a chain of count block records, longest first: among equals the one found
// first stays first. head moves on past the records taken; the sorted chain ends in null.
BLOCKREC* SortByLength(BLOCKREC*& head, int count) {
    if (count == 1) {
        BLOCKREC* one = head;
        head = head->next;
        one->next = nullptr;
        return one;
    }
    BLOCKREC* a = SortByLength(head, count / 2);
    BLOCKREC* b = SortByLength(head, count - count / 2);
    BLOCKREC merged{};
    BLOCKREC* tail = &merged;
    while (a != nullptr && b != nullptr) {
        BLOCKREC*& taken = a->length >= b->length ? a : b;
        tail->next = taken;
        tail = taken;
        taken = taken->next;
    }
    tail->next = a != nullptr ? a : b;
    return merged.next;
}

// Ranks the blocks found, records 2 .. count + 1 in the order found, longest first and the first
// found first among equals: each length's blocks are chained in the order found, and the chains
// are joined from the longest down. The ranked chain ends in null.
BLOCKREC* RankByLength(MatchWork& w, int count, int longest) {
    std::fill_n(w.first_of_length, longest + 1, int16_t{0});
    for (int k = 2; k < count + 2; ++k) {
        BLOCKREC* block = Block(w, k);
        block->next = nullptr;
        const int length = block->length;
        if (w.first_of_length[length] == 0) {
            w.first_of_length[length] = static_cast<int16_t>(k);
        } else {
            Block(w, w.last_of_length[length])->next = block;
        }
        w.last_of_length[length] = static_cast<int16_t>(k);
    }
    BLOCKREC* ranked = nullptr;
    BLOCKREC** tail = &ranked;
    for (int length = longest; length >= 1; --length) {
        if (w.first_of_length[length] == 0) continue;
        *tail = Block(w, w.first_of_length[length]);
        tail = &Block(w, w.last_of_length[length])->next;
    }
    return ranked;
}

// Grows the anchor at old line d backwards and returns its first line; length counts each step
// after which growing went on.
template <bool kIndexed>
int GrowBackward(MatchWork& w, int d, int lo, int nlo, int& length) {
    int o = d;
    int p = w.old_to_new[d];
    // Invariant: old lines o..d are paired with new lines p..p + (d - o), and o >= lo, p >= nlo.
    while (o > lo && p > nlo && PairIfChained<kIndexed>(w, o - 1, p - 1)) {
        --o;
        --p;
        if (o == lo || p == nlo) break;  // a step onto the range's edge extends, uncounted
        ++length;
    }
    return o;
}

// Grows the anchor at old line d forwards and returns its last line; length as above.
template <bool kIndexed>
int GrowForward(MatchWork& w, int d, int hi, int nhi, int& length) {
    int o = d;
    int p = w.old_to_new[d];
    // Invariant: old lines d..o are paired with new lines p - (o - d)..p, and o <= hi, p <= nhi.
    while (o < hi && p < nhi &&
           (w.old_to_new[o + 1] == p + 1 || PairIfChained<kIndexed>(w, o + 1, p + 1))) {
        ++o;
        ++p;
        if (o == hi || p == nhi) break;
        ++length;
    }
    return o;
}

// The scratch arrays of the indexed way, in one block; false without memory for them.
bool MakeIndexes(MatchWork& w, int n) {
    int leaves = 1;
    while (leaves < n) leaves *= 2;
    // Two trees of 2 * leaves nodes; bounds, and first and last of each counted length, which is
    // below the number of a block's lines, at most n + 1.
    const std::size_t tree = 2 * static_cast<std::size_t>(leaves);
    const std::size_t line = static_cast<std::size_t>(n) + 2;
    auto* block = static_cast<int16_t*>(ScratchAlloc(sizeof(int16_t) * (2 * tree + 4 * line)));
    if (block == nullptr) return false;
    w.block = block;
    w.tree_max = block;
    w.tree_min = w.tree_max + tree;
    w.max_upto = w.tree_min + tree;
    w.min_from = w.max_upto + line;
    w.first_of_length = w.min_from + line;
    w.last_of_length = w.first_of_length + line;
    return true;
}

template <bool kIndexed>
void MatchRangeOf(MatchWork& w, int lo, int hi, int nlo, int nhi);

}  // namespace

namespace {

// The block list of cap records and the three arrays of cap entries, into w; false after giving
// back what was made.
bool MakeTables(MatchWork& w, int cap) {
    LMLIST* blocks = LMCREATE(sizeof(BLOCKREC));
    if (blocks == nullptr) return false;
    if (LMINSERT(blocks, 0, static_cast<int16_t>(cap), nullptr) != 0) {
        LMDESTROY(blocks);
        return false;
    }
    const uint32_t bytes = 2u * static_cast<uint32_t>(cap);
    auto* o2n = static_cast<int16_t*>(AllocBlock(bytes));
    int16_t* n2o = o2n ? static_cast<int16_t*>(AllocBlock(bytes)) : nullptr;
    int16_t* conflicts = n2o ? static_cast<int16_t*>(AllocBlock(bytes)) : nullptr;
    if (conflicts == nullptr) {
        if (n2o) win::GlobalFree(n2o);
        if (o2n) win::GlobalFree(o2n);
        LMDESTROY(blocks);
        return false;
    }
    w.blocks = blocks;
    w.old_to_new = o2n;
    w.new_to_old = n2o;
    w.conflicts = conflicts;
    return true;
}

}  // namespace

int16_t MatchLines(Run& run) {
    const int16_t n = run.n;
    const int16_t m = run.m;
    const int cap = std::max<int>(n, m) + 2;
    // Tested before the block list is made: a list of that many records would be beyond what a
    // record list holds. Within the limits on both files this never fails.
    if (2 * cap > kArrayBytesLimit) {
        ShowTableTooLarge();
        return -1;
    }
    MatchWork& w = run.matching;
    w = MatchWork{};
    if (!MakeTables(w, cap)) return -1;
    w.otable = run.otable;
    w.n = n;
    w.m = m;
    // The blocks come zero-filled: only the pairs after the last lines are set.
    w.old_to_new[n + 1] = static_cast<int16_t>(m + 1);
    w.new_to_old[m + 1] = static_cast<int16_t>(n + 1);
    if (run.classes.ready && MakeIndexes(w, n)) {
        w.indexed = true;
        w.classes = &run.classes;
    }
    MatchRange(w, 1, n, 1, m);
    ScratchFree(w.block);
    run.old_to_new = w.old_to_new;
    run.new_to_old = w.new_to_old;
    win::GlobalFree(w.conflicts);
    LMDESTROY(w.blocks);
    w = MatchWork{};
    return 0;
}

namespace {

template <bool kIndexed>
int MatchUniqueLinesOf(MatchWork& w, int lo, int hi, int nlo, int nhi) {
    int count = 0;
    int k = 0;
    for (int a = lo; a <= hi; ++a) {
        const int b = OnlyLineInside<kIndexed>(w, a, nlo, nhi);
        if (b == 0) continue;
        if (w.new_to_old[b] == 0) {
            w.old_to_new[a] = static_cast<int16_t>(b);
            w.new_to_old[b] = static_cast<int16_t>(a);
            ++count;
        } else {
            // Claimed already in this pass: every claimant is dropped.
            w.old_to_new[w.new_to_old[b]] = 0;
            w.conflicts[k++] = static_cast<int16_t>(b);
        }
    }
    for (int c = 0; c < k; ++c) {
        if (w.new_to_old[w.conflicts[c]] != 0) {
            --count;
            w.new_to_old[w.conflicts[c]] = 0;
        }
    }
    return count;
}

// Grows every anchor of lo..hi into a block, written into records 2, 3, ... and chained from found
// in the order found; the number of blocks, longest receiving the greatest counted length.
template <bool kIndexed>
int FindBlocks(MatchWork& w, int lo, int hi, int nlo, int nhi, BLOCKREC*& found, int& longest) {
    BLOCKREC** tail = &found;
    int free_record = 2;
    int d = lo;
    while (d <= hi) {
        if (w.old_to_new[d] == 0) {
            ++d;
            continue;
        }
        int length = 1;
        const int first = GrowBackward<kIndexed>(w, d, lo, nlo, length);
        const int last = GrowForward<kIndexed>(w, d, hi, nhi, length);
        BLOCKREC* block = Block(w, free_record++);
        block->length = static_cast<int16_t>(length);
        block->first = static_cast<int16_t>(first);
        block->last = static_cast<int16_t>(last);
        longest = std::max(longest, length);
        *tail = block;
        tail = &block->next;
        d = last + 1;
    }
    *tail = nullptr;
    return free_record - 2;
}

template <bool kIndexed>
void GrowBlocksOf(MatchWork& w, int lo, int hi, int nlo, int nhi) {
    BLOCKREC* head = Block(w, 0);
    BLOCKREC* end = Block(w, 1);
    end->length = 0;
    end->next = nullptr;
    // The blocks in the order they are found, then ranked: longest first, among equal lengths the
    // first found first, the end record last.
    BLOCKREC* found = nullptr;
    int longest = 0;
    const int count = FindBlocks<kIndexed>(w, lo, hi, nlo, nhi, found, longest);
    if (count == 0) {
        head->next = end;
        return;
    }
    BLOCKREC* ranked = nullptr;
    if constexpr (kIndexed) {
        ranked = RankByLength(w, count, longest);
    } else {
        ranked = SortByLength(found, count);
    }
    head->next = ranked;
    while (ranked->next != nullptr) ranked = ranked->next;
    ranked->next = end;
}

template <bool kIndexed>
void MatchRangeOf(MatchWork& w, int lo, int hi, int nlo, int nhi) {
    if (lo > hi || nlo > nhi) return;
    if (MatchUniqueLinesOf<kIndexed>(w, lo, hi, nlo, nhi) < 1) return;
    GrowBlocksOf<kIndexed>(w, lo, hi, nlo, nhi);
    RemoveCrossings(w, static_cast<int16_t>(lo), static_cast<int16_t>(hi));
    // Every gap of unpaired old lines, with the new lines between the partners around it.
    int s = lo;
    while (s <= hi) {
        if (w.old_to_new[s] != 0) {
            ++s;
            continue;
        }
        int e = s + 1;
        while (e <= hi && w.old_to_new[e] == 0) ++e;
        MatchRangeOf<kIndexed>(w, s, e - 1, w.old_to_new[s - 1] + 1, w.old_to_new[e] - 1);
        s = e + 1;
    }
}

}  // namespace

void MatchRange(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    if (w.indexed) {
        MatchRangeOf<true>(w, lo, hi, nlo, nhi);
    } else {
        MatchRangeOf<false>(w, lo, hi, nlo, nhi);
    }
}

int16_t MatchUniqueLines(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    return static_cast<int16_t>(w.indexed ? MatchUniqueLinesOf<true>(w, lo, hi, nlo, nhi)
                                          : MatchUniqueLinesOf<false>(w, lo, hi, nlo, nhi));
}

int16_t TryMatchPair(MatchWork& w, int16_t a, int16_t b) {
    return (w.indexed ? PairIfChained<true>(w, a, b) : PairIfChained<false>(w, a, b)) ? 1 : 0;
}

void GrowBlocks(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    if (w.indexed) {
        GrowBlocksOf<true>(w, lo, hi, nlo, nhi);
    } else {
        GrowBlocksOf<false>(w, lo, hi, nlo, nhi);
    }
}
