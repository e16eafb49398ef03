// Line matching: pairs old lines with equal new lines from the O table alone, never looking at
// a text. Lines unique on both sides of a range anchor pairs, anchors grow into diagonal blocks,
// pairs that cross a longer block are undone, and every gap is matched again the same way.
// Hands on OldToNew and NewToOld, which the report walks in step.
#include <algorithm>
#include <cstdlib>

#include "engine_files.h"
#include "engine_matching.h"
#include "messages.h"
#include "win/win.h"

namespace {

constexpr int32_t kArrayBytesLimit = 65520;

BLOCKREC* Block(MatchWork& w, int k) { return static_cast<BLOCKREC*>(w.blocks->slotArray[k]); }

// Indexes of one MatchLines that only make it quicker, in host memory: without them (no memory,
// or an O table they cannot describe) the plain walks serve and the pairs are the same.
void ReleaseChains(MatchWork& w) {
    std::free(w.chains.of_old);
    std::free(w.chains.of_new);
    std::free(w.chains.start);
    std::free(w.chains.lines);
    w.chains = MatchWork::ChainIndex{};
    w.chains_indexed = false;
}

// Numbers the chains of old lines 1..n, first_old[c] receiving the first old line of chain c and
// start[c + 1] the number of its lines; the number of chains, or -1 when a new line turns up in
// two chains or outside 1..m.
int NumberChains(MatchWork& w, int n, int m, int16_t* first_old) {
    int chains = 0;
    for (int a = 1; a <= n; ++a) {
        const OTNODE* chain = w.otable[a];
        if (chain == nullptr) continue;
        const int b = chain->new_line;
        if (b < 1 || b > m) return -1;
        if (const int c = w.chains.of_new[b]; c != 0) {
            if (w.otable[first_old[c]] != chain) return -1;
            w.chains.of_old[a] = static_cast<int16_t>(c);  // walked for an earlier old line
            continue;
        }
        const int c = ++chains;
        w.chains.of_old[a] = static_cast<int16_t>(c);
        first_old[c] = static_cast<int16_t>(a);
        for (const OTNODE* node = chain; node != nullptr; node = node->next) {
            if (node->new_line < 1 || node->new_line > m || w.chains.of_new[node->new_line] != 0)
                return -1;
            w.chains.of_new[node->new_line] = static_cast<int16_t>(c);
            ++w.chains.start[c + 1];
        }
    }
    return chains;
}

// Sorts the new lines into their chains by counting: taken in ascending order, each chain's lines
// come out ascending.
void PlaceChainLines(MatchWork& w, int chains, int m) {
    int32_t* start = w.chains.start;
    // start[c + 1] counts chain c's lines; the sums make start[c] the first place of chain c.
    for (int c = 2; c <= chains + 1; ++c) start[c] += start[c - 1];
    for (int b = 1; b <= m; ++b) {
        if (const int c = w.chains.of_new[b]; c != 0)
            w.chains.lines[start[c]++] = static_cast<int16_t>(b);
    }
    // Every start[c] moved on to the end of chain c, the first place of chain c + 1.
    for (int c = chains; c >= 2; --c) start[c] = start[c - 1];
    start[1] = 0;
}

void IndexChains(MatchWork& w, int n, int m) {
    w.chains.of_old = static_cast<int16_t*>(std::calloc(n + 2u, sizeof(int16_t)));
    w.chains.of_new = static_cast<int16_t*>(std::calloc(m + 2u, sizeof(int16_t)));
    w.chains.start = static_cast<int32_t*>(std::calloc(n + 2u, sizeof(int32_t)));
    w.chains.lines = static_cast<int16_t*>(std::malloc((m + 1u) * sizeof(int16_t)));
    auto* first_old = static_cast<int16_t*>(std::malloc((n + 1u) * sizeof(int16_t)));
    const bool room = w.chains.of_old != nullptr && w.chains.of_new != nullptr &&
                      w.chains.start != nullptr && w.chains.lines != nullptr &&
                      first_old != nullptr;
    const int chains = room ? NumberChains(w, n, m, first_old) : -1;
    std::free(first_old);
    if (chains < 0) {
        ReleaseChains(w);
        return;
    }
    PlaceChainLines(w, chains, m);
    w.chains_indexed = true;
}

// InChain without the index: a walk of the chain.
[[gnu::noinline]] bool InChainWalk(MatchWork& w, int16_t a, int16_t b) {
    for (const OTNODE* node = w.otable[a]; node != nullptr; node = node->next) {
        if (node->new_line == b) return true;
    }
    return false;
}

inline bool InChain(MatchWork& w, int16_t a, int16_t b) {
    // Old lines outside 1..n have no chain.
    if (a < 1 || a > w.n) return false;
    if (!w.chains_indexed) return InChainWalk(w, a, b);
    return w.chains.of_old[a] != 0 && b >= 1 && b <= w.m &&
           w.chains.of_old[a] == w.chains.of_new[b];
}

// The one new line of old line a's chain inside nlo..nhi, or 0 when there is none or more.
int OnlyLineInside(MatchWork& w, int a, int nlo, int nhi) {
    if (w.chains_indexed) {
        const int c = w.chains.of_old[a];
        if (c == 0) return 0;
        const int16_t* begin = w.chains.lines + w.chains.start[c];
        const int16_t* end = w.chains.lines + w.chains.start[c + 1];
        // Most ranges start at or before the chain's first line: no search then.
        const int16_t* at = *begin >= nlo ? begin : std::lower_bound(begin + 1, end, nlo);
        if (at == end || *at < nlo || *at > nhi) return 0;
        return at + 1 == end || at[1] > nhi ? *at : 0;
    }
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

// TryMatchPair, in a form that the growing of blocks takes inline.
inline bool PairIfChained(MatchWork& w, int16_t a, int16_t b) {
    if (!InChain(w, a, b)) return false;
    if (w.old_to_new[a] != 0 || w.new_to_old[b] != 0) return false;
    w.old_to_new[a] = b;
    w.new_to_old[b] = a;
    return true;
}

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

// Takes the bounds of lo..hi from the current pairs; false without room for them.
bool TakeBounds(MatchWork& w, int lo, int hi) {
    if (w.max_upto == nullptr || w.min_from == nullptr) return false;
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
int GrowBackward(MatchWork& w, int d, int lo, int nlo, int& length) {
    int o = d;
    int p = w.old_to_new[d];
    // Invariant: old lines o..d are paired with new lines p..p + (d - o), and o >= lo, p >= nlo.
    while (o > lo && p > nlo &&
           PairIfChained(w, static_cast<int16_t>(o - 1), static_cast<int16_t>(p - 1))) {
        --o;
        --p;
        if (o == lo || p == nlo) break;  // a step onto the range's edge extends, uncounted
        ++length;
    }
    return o;
}

// Grows the anchor at old line d forwards and returns its last line; length as above.
int GrowForward(MatchWork& w, int d, int hi, int nhi, int& length) {
    int o = d;
    int p = w.old_to_new[d];
    // Invariant: old lines d..o are paired with new lines p - (o - d)..p, and o <= hi, p <= nhi.
    while (o < hi && p < nhi &&
           (w.old_to_new[o + 1] == p + 1 ||
            PairIfChained(w, static_cast<int16_t>(o + 1), static_cast<int16_t>(p + 1)))) {
        ++o;
        ++p;
        if (o == hi || p == nhi) break;
        ++length;
    }
    return o;
}

void MakeIndexes(MatchWork& w, int n, int m) {
    IndexChains(w, n, m);
    int leaves = 1;
    while (leaves < n) leaves *= 2;
    w.tree_max = static_cast<int16_t*>(std::malloc(2 * sizeof(int16_t) * leaves));
    w.tree_min = static_cast<int16_t*>(std::malloc(2 * sizeof(int16_t) * leaves));
    w.tree_room = w.tree_max != nullptr && w.tree_min != nullptr ? leaves : 0;
    w.max_upto = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * (n + 2u)));
    w.min_from = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * (n + 2u)));
    // A block's counted length is below the number of its lines, at most n + 1.
    w.first_of_length = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * (n + 2u)));
    w.last_of_length = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * (n + 2u)));
    if (w.last_of_length == nullptr) {
        std::free(w.first_of_length);
        w.first_of_length = nullptr;
    }
}

void ReleaseIndexes(MatchWork& w) {
    ReleaseChains(w);
    std::free(w.tree_max);
    std::free(w.tree_min);
    std::free(w.max_upto);
    std::free(w.min_from);
    std::free(w.first_of_length);
    std::free(w.last_of_length);
    w.tree_max = w.tree_min = w.max_upto = w.min_from = nullptr;
    w.first_of_length = w.last_of_length = nullptr;
    w.tree_room = 0;
}

}  // namespace

int16_t MatchLines(Run& run) {
    const int16_t n = run.n;
    const int16_t m = run.m;
    const int cap = std::max<int>(n, m) + 2;
    MatchWork& w = run.matching;
    w = MatchWork{};
    w.otable = run.otable;
    w.n = n;
    w.m = m;
    // Tested before the block list is made: a list of that many records would be beyond what a
    // record list holds. Within the limits on both files this never fails.
    if (2 * cap > kArrayBytesLimit) {
        ShowTableTooLarge();
        return -1;
    }
    LMLIST* blocks = LMCREATE(sizeof(BLOCKREC));
    if (blocks == nullptr) return -1;
    if (LMINSERT(blocks, 0, static_cast<int16_t>(cap), nullptr) != 0) {
        LMDESTROY(blocks);
        return -1;
    }
    const uint32_t bytes = 2u * static_cast<uint32_t>(cap);
    auto* o2n = static_cast<int16_t*>(AllocBlock(bytes));
    int16_t* n2o = o2n ? static_cast<int16_t*>(AllocBlock(bytes)) : nullptr;
    int16_t* conflicts = n2o ? static_cast<int16_t*>(AllocBlock(bytes)) : nullptr;
    if (conflicts == nullptr) {
        if (n2o) win::GlobalFree(n2o);
        if (o2n) win::GlobalFree(o2n);
        LMDESTROY(blocks);
        return -1;
    }
    // The blocks come zero-filled: only the pairs after the last lines are set.
    o2n[n + 1] = static_cast<int16_t>(m + 1);
    n2o[m + 1] = static_cast<int16_t>(n + 1);

    w.old_to_new = o2n;
    w.new_to_old = n2o;
    w.conflicts = conflicts;
    w.blocks = blocks;
    MakeIndexes(w, n, m);
    MatchRange(w, 1, n, 1, m);
    ReleaseIndexes(w);
    run.old_to_new = o2n;
    run.new_to_old = n2o;
    win::GlobalFree(conflicts);
    LMDESTROY(blocks);
    w = MatchWork{};
    return 0;
}

void MatchRange(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    if (lo > hi || nlo > nhi) return;
    if (MatchUniqueLines(w, lo, hi, nlo, nhi) < 1) return;
    GrowBlocks(w, lo, hi, nlo, nhi);
    RemoveCrossings(w, lo, hi);
    // Every gap of unpaired old lines, with the new lines between the partners around it.
    int s = lo;
    while (s <= hi) {
        if (w.old_to_new[s] != 0) {
            ++s;
            continue;
        }
        int e = s + 1;
        while (e <= hi && w.old_to_new[e] == 0) ++e;
        MatchRange(w, static_cast<int16_t>(s), static_cast<int16_t>(e - 1),
                   static_cast<int16_t>(w.old_to_new[s - 1] + 1),
                   static_cast<int16_t>(w.old_to_new[e] - 1));
        s = e + 1;
    }
}

int16_t MatchUniqueLines(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    int count = 0;
    int k = 0;
    for (int a = lo; a <= hi; ++a) {
        const int b = OnlyLineInside(w, a, nlo, nhi);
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
    return static_cast<int16_t>(count);
}

int16_t TryMatchPair(MatchWork& w, int16_t a, int16_t b) { return PairIfChained(w, a, b) ? 1 : 0; }

void GrowBlocks(MatchWork& w, int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    BLOCKREC* head = Block(w, 0);
    BLOCKREC* end = Block(w, 1);
    end->length = 0;
    end->next = nullptr;
    int free_record = 2;

    // The blocks in the order they are found, then ranked: longest first, among equal lengths the
    // first found first, the end record last.
    BLOCKREC* found = nullptr;
    BLOCKREC** tail = &found;
    int longest = 0;
    int d = lo;
    while (d <= hi) {
        if (w.old_to_new[d] == 0) {
            ++d;
            continue;
        }
        int length = 1;
        const int first = GrowBackward(w, d, lo, nlo, length);
        const int last = GrowForward(w, d, hi, nhi, length);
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
    const int count = free_record - 2;
    BLOCKREC* ranked = nullptr;
    if (count > 0) {
        ranked = w.first_of_length != nullptr ? RankByLength(w, count, longest)
                                              : SortByLength(found, count);
    }
    head->next = ranked != nullptr ? ranked : end;
    while (ranked != nullptr && ranked->next != nullptr) ranked = ranked->next;
    if (ranked != nullptr) ranked->next = end;
}

void RemoveCrossings(MatchWork& w, int16_t lo, int16_t hi) {
    int blocks = 0;
    for (const BLOCKREC* block = Block(w, 0)->next; block != nullptr; block = block->next) ++blocks;
    // A few blocks are quicker done by the plain scans. Beyond, the bounds settle most blocks at
    // once and the trees find the lines to undo for the others.
    constexpr int kPlainScanBlocks = 8;
    const bool searched = blocks > kPlainScanBlocks && hi - lo + 1 <= w.tree_room;
    const bool bounded = searched && TakeBounds(w, lo, hi);
    w.tree_leaves = 0;
    for (const BLOCKREC* block = Block(w, 0)->next; block != nullptr; block = block->next) {
        if (int v = w.old_to_new[block->first];
            v != 0 && block->first > lo && (!bounded || w.max_upto[block->first - 1] >= v)) {
            if (searched) {
                UnpairBeyond(w, lo, hi, lo, block->first - 1, v, true);
            } else {
                for (int x = lo; x < block->first; ++x) {
                    if (w.old_to_new[x] != 0 && w.old_to_new[x] >= v) Unpair(w, x);
                }
            }
        }
        if (int v = w.old_to_new[block->last];
            v != 0 && block->last < hi && (!bounded || w.min_from[block->last + 1] <= v)) {
            if (searched) {
                UnpairBeyond(w, lo, hi, block->last + 1, hi, v, false);
            } else {
                for (int x = hi; x > block->last; --x) {
                    if (w.old_to_new[x] != 0 && w.old_to_new[x] <= v) Unpair(w, x);
                }
            }
        }
    }
}
