// Line matching.
#include <algorithm>

#include "engine_files.h"
#include "engine_matching.h"
#include "messages.h"
#include "win/win.h"

namespace {

// State of one MatchLines, shared by every level of the recursion.
OTNODE** g_otable = nullptr;
int16_t* g_old_to_new = nullptr;
int16_t* g_new_to_old = nullptr;
int16_t* g_conflicts = nullptr;
LMLIST* g_blocks = nullptr;
int g_n = 0;

constexpr int32_t kArrayBytesLimit = 65520;

BLOCKREC* Block(int k) { return static_cast<BLOCKREC*>(g_blocks->slotArray[k]); }

bool InChain(int16_t a, int16_t b) {
    // Old lines outside 1..n have no chain.
    if (a < 1 || a > g_n) return false;
    for (const OTNODE* node = g_otable[a]; node != nullptr; node = node->next) {
        if (node->new_line == b) return true;
    }
    return false;
}

void Unpair(int x) {
    g_new_to_old[g_old_to_new[x]] = 0;
    g_old_to_new[x] = 0;
}

}  // namespace

int16_t MatchLines(int16_t m, int16_t n, OTNODE** otable, int16_t** old_to_new,
                   int16_t** new_to_old) {
    const int cap = std::max<int>(n, m) + 2;
    g_otable = otable;
    g_n = n;
    // Tested before the block list is made: a list of that many records would be beyond what a
    // record list holds. Within the limits on both files this never fails.
    if (2 * cap > kArrayBytesLimit) {
        win::MessageBox(win::GetActiveWindow(), qimtext::kTableTooLarge, nullptr,
                        win::MB_OK | win::MB_ICONSTOP);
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
    for (int i = 0; i <= n; ++i) o2n[i] = 0;
    o2n[n + 1] = static_cast<int16_t>(m + 1);
    for (int j = 0; j <= m; ++j) n2o[j] = 0;
    n2o[m + 1] = static_cast<int16_t>(n + 1);

    g_old_to_new = o2n;
    g_new_to_old = n2o;
    g_conflicts = conflicts;
    g_blocks = blocks;
    MatchRange(1, n, 1, m);

    *old_to_new = o2n;
    *new_to_old = n2o;
    win::GlobalFree(conflicts);
    LMDESTROY(blocks);
    g_conflicts = nullptr;
    g_blocks = nullptr;
    return 0;
}

void MatchRange(int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    if (lo > hi || nlo > nhi) return;
    if (MatchUniqueLines(lo, hi, nlo, nhi) < 1) return;
    GrowBlocks(lo, hi, nlo, nhi);
    RemoveCrossings(lo, hi);
    // Every gap of unpaired old lines, with the new lines between the partners around it.
    int s = lo;
    while (s <= hi) {
        if (g_old_to_new[s] != 0) {
            ++s;
            continue;
        }
        int e = s + 1;
        while (e <= hi && g_old_to_new[e] == 0) ++e;
        MatchRange(static_cast<int16_t>(s), static_cast<int16_t>(e - 1),
                   static_cast<int16_t>(g_old_to_new[s - 1] + 1),
                   static_cast<int16_t>(g_old_to_new[e] - 1));
        s = e + 1;
    }
}

int16_t MatchUniqueLines(int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    int count = 0;
    int k = 0;
    for (int a = lo; a <= hi; ++a) {
        int seen = 0;
        int b = 0;
        // Two hits inside the range are enough to know the text is not unique there.
        for (const OTNODE* node = g_otable[a]; node != nullptr && seen < 2; node = node->next) {
            if (node->new_line >= nlo && node->new_line <= nhi) {
                ++seen;
                b = node->new_line;
            }
        }
        if (seen != 1) continue;
        if (g_new_to_old[b] == 0) {
            g_old_to_new[a] = static_cast<int16_t>(b);
            g_new_to_old[b] = static_cast<int16_t>(a);
            ++count;
        } else {
            // Claimed already in this pass: every claimant is dropped.
            g_old_to_new[g_new_to_old[b]] = 0;
            g_conflicts[k++] = static_cast<int16_t>(b);
        }
    }
    for (int c = 0; c < k; ++c) {
        if (g_new_to_old[g_conflicts[c]] != 0) {
            --count;
            g_new_to_old[g_conflicts[c]] = 0;
        }
    }
    return static_cast<int16_t>(count);
}

int16_t TryMatchPair(int16_t a, int16_t b) {
    if (!InChain(a, b)) return 0;
    if (g_old_to_new[a] != 0 || g_new_to_old[b] != 0) return 0;
    g_old_to_new[a] = b;
    g_new_to_old[b] = a;
    return 1;
}

void GrowBlocks(int16_t lo, int16_t hi, int16_t nlo, int16_t nhi) {
    BLOCKREC* head = Block(0);
    BLOCKREC* end = Block(1);
    head->next = end;
    end->length = 0;
    end->next = nullptr;
    int free_record = 2;

    int d = lo;
    while (d <= hi) {
        if (g_old_to_new[d] == 0) {
            ++d;
            continue;
        }
        int length = 1;

        int o = d;
        int p = g_old_to_new[d];
        int16_t t;
        for (;;) {
            --o;
            --p;
            t = TryMatchPair(static_cast<int16_t>(o), static_cast<int16_t>(p));
            if (t == 1 && o > lo && p > nlo) {
                ++length;
            } else {
                break;
            }
        }
        const int first = t == 1 ? o : o + 1;

        o = d;
        p = g_old_to_new[d];
        int last;
        for (;;) {
            ++o;
            ++p;
            bool matches = g_old_to_new[o] == p ||
                           TryMatchPair(static_cast<int16_t>(o), static_cast<int16_t>(p)) == 1;
            if (!matches) {
                last = o - 1;
                break;
            }
            if (o >= hi || p >= nhi) {
                last = o;
                break;
            }
            ++length;
        }

        BLOCKREC* block = Block(free_record++);
        block->length = static_cast<int16_t>(length);
        block->first = static_cast<int16_t>(first);
        block->last = static_cast<int16_t>(last);
        // Behind every block at least as long, so that among equals the first found ranks first.
        BLOCKREC* at = head;
        while (length <= at->next->length) at = at->next;
        block->next = at->next;
        at->next = block;

        d = last + 1;
    }
}

void RemoveCrossings(int16_t lo, int16_t hi) {
    for (const BLOCKREC* block = Block(0)->next; block != nullptr; block = block->next) {
        if (int v = g_old_to_new[block->first]; v != 0) {
            for (int x = lo; x < block->first; ++x) {
                if (g_old_to_new[x] != 0 && g_old_to_new[x] >= v) Unpair(x);
            }
        }
        if (int v = g_old_to_new[block->last]; v != 0) {
            for (int x = hi; x > block->last; --x) {
                if (g_old_to_new[x] != 0 && g_old_to_new[x] <= v) Unpair(x);
            }
        }
    }
}
