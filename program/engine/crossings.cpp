// The crossings of one matching level: every pair that crosses a longer block is undone. The
// indexed way finds the pairs to undo by bounds and segment trees, the plain way by scans; both
// undo the same pairs.
#include <algorithm>

#include "engine_matching.h"

namespace {

BLOCKREC* Block(MatchWork& w, int k) { return static_cast<BLOCKREC*>(w.blocks->slotArray[k]); }

// The segment trees of RemoveCrossings hold the largest and the smallest partner under each node
// (0 and kNoPartner standing for unpaired lines), so that the lines to undo are found without
// visiting the others. Its bounds hold the largest partner of lines lo..x and the smallest of
// lines x..hi: undoing pairs only lowers the one and raises the other, so a block whose partner
// lies beyond them crosses nothing; in files with few moves nearly every block is settled without
// a search, and the trees are never built.
constexpr int16_t kNoPartner = INT16_MAX;

// Leaf k of the trees stands for old line w.tree_lo + k; node i has children 2i and 2i + 1.
void SetLeaf(MatchWork& w, int k, int16_t partner) {
    int i = w.tree_leaves + k;
    w.tree_max[i] = partner;
    w.tree_min[i] = partner == 0 ? kNoPartner : partner;
    // Up to the first node that keeps its values: the ones above it keep theirs too.
    for (i /= 2; i >= 1; i /= 2) {
        const int16_t high = std::max(w.tree_max[2 * i], w.tree_max[2 * i + 1]);
        const int16_t low = std::min(w.tree_min[2 * i], w.tree_min[2 * i + 1]);
        if (high == w.tree_max[i] && low == w.tree_min[i]) return;
        w.tree_max[i] = high;
        w.tree_min[i] = low;
    }
}

void BuildTrees(MatchWork& w, int lo, int hi) {
    int leaves = 1;
    while (leaves < hi - lo + 1) leaves *= 2;
    w.tree_leaves = leaves;
    w.tree_lo = lo;
    for (int k = 0; k < leaves; ++k) {
        const int16_t partner = lo + k <= hi ? w.old_to_new[lo + k] : 0;
        w.tree_max[leaves + k] = partner;
        w.tree_min[leaves + k] = partner == 0 ? kNoPartner : partner;
    }
    for (int i = leaves - 1; i >= 1; --i) {
        w.tree_max[i] = std::max(w.tree_max[2 * i], w.tree_max[2 * i + 1]);
        w.tree_min[i] = std::min(w.tree_min[2 * i], w.tree_min[2 * i + 1]);
    }
}

bool Beyond(MatchWork& w, int i, int v, bool above) {
    return above ? w.tree_max[i] >= v : w.tree_min[i] <= v;
}

// The first leaf from leaf first on whose partner is at least v (above = true) or at most v; -1
// when there is none. Climbs from the leaf over the subtrees to its right, in order, up to the
// first that holds such a partner, then goes down to that partner's leaf.
int FirstLeaf(MatchWork& w, int first, int v, bool above) {
    int i = w.tree_leaves + first;
    while (!Beyond(w, i, v, above)) {
        while (i % 2 == 1) i /= 2;  // a right child: its parent's subtree ends here too
        if (i == 0) return -1;      // the whole tree's right edge
        ++i;
    }
    while (i < w.tree_leaves) i = Beyond(w, 2 * i, v, above) ? 2 * i : 2 * i + 1;
    return i - w.tree_leaves;
}

void Unpair(MatchWork& w, int x) {
    w.new_to_old[w.old_to_new[x]] = 0;
    w.old_to_new[x] = 0;
}

// Unpairs every paired old line in from..to whose partner is at least v (above) or at most v;
// lo..hi is the range of RemoveCrossings, over which the trees are built at the first search.
void UnpairBeyond(MatchWork& w, int lo, int hi, int from, int to, int v, bool above) {
    if (w.tree_leaves == 0) BuildTrees(w, lo, hi);
    while (from <= to) {
        const int k = FirstLeaf(w, from - w.tree_lo, v, above);
        if (k < 0 || w.tree_lo + k > to) return;
        Unpair(w, w.tree_lo + k);
        SetLeaf(w, k, 0);
        from = w.tree_lo + k + 1;
    }
}

// Takes the bounds of lo..hi from the current pairs.
void TakeBounds(MatchWork& w, int lo, int hi) {
    int16_t top = 0;
    for (int x = lo; x <= hi; ++x) {
        top = std::max(top, w.old_to_new[x]);
        w.max_upto[x] = top;
    }
    int16_t bottom = kNoPartner;
    for (int x = hi; x >= lo; --x) {
        if (w.old_to_new[x] != 0) bottom = std::min(bottom, w.old_to_new[x]);
        w.min_from[x] = bottom;
    }
}

// Undoes the pairs in lo..first - 1 whose partner is at least v and those in last + 1..hi whose
// partner is at most v, by scanning.
void ScanCrossings(MatchWork& w, const BLOCKREC* block, int lo, int hi) {
    if (int v = w.old_to_new[block->first]; v != 0) {
        for (int x = lo; x < block->first; ++x) {
            if (w.old_to_new[x] != 0 && w.old_to_new[x] >= v) Unpair(w, x);
        }
    }
    if (int v = w.old_to_new[block->last]; v != 0) {
        for (int x = hi; x > block->last; --x) {
            if (w.old_to_new[x] != 0 && w.old_to_new[x] <= v) Unpair(w, x);
        }
    }
}

}  // namespace

void RemoveCrossings(MatchWork& w, int16_t lo, int16_t hi) {
    const BLOCKREC* first = Block(w, 0)->next;
    // A few blocks are quicker done by the plain scans. Beyond, the bounds settle most blocks at
    // once and the trees find the lines to undo for the others.
    constexpr int kPlainScanBlocks = 8;
    bool searched = false;
    if (w.indexed) {
        int blocks = 0;
        for (const BLOCKREC* block = first; block != nullptr && blocks <= kPlainScanBlocks;
             block = block->next)
            ++blocks;
        searched = blocks > kPlainScanBlocks;
    }
    if (!searched) {
        for (const BLOCKREC* block = first; block != nullptr; block = block->next)
            ScanCrossings(w, block, lo, hi);
        return;
    }
    TakeBounds(w, lo, hi);
    w.tree_leaves = 0;
    for (const BLOCKREC* block = first; block != nullptr; block = block->next) {
        if (int v = w.old_to_new[block->first];
            v != 0 && block->first > lo && w.max_upto[block->first - 1] >= v)
            UnpairBeyond(w, lo, hi, lo, block->first - 1, v, true);
        if (int v = w.old_to_new[block->last];
            v != 0 && block->last < hi && w.min_from[block->last + 1] <= v)
            UnpairBeyond(w, lo, hi, block->last + 1, hi, v, false);
    }
}
