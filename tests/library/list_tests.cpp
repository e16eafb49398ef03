// Record lists, the exported calls and their slot storage.
#include <set>

#include "library_fixture.h"

namespace lmtest {
namespace {

using ListTest = LibraryTest;

// Checks the exported list calls and where a list's slot array lives. Up to 100 slots fit in a
// fixed-size small block taken from lmArrayList, and a longer array gets a global block of its
// own. Each block starts with one pointer-sized head that tells the two kinds apart, and slotArray
// points just behind it. Records belong to a pool that several lists may share, so the tests
// compare slot pointers to tell a moved record from a copied one, and useCount to see how many
// lists hold the pool.
constexpr std::size_t kSmallBlockBytes = (1 + 100) * sizeof(void*);

// A small block's head holds its index in lmArrayList. Following that index back must lead to the
// same block, one pointer before slotArray.
bool InSmallSlotBlock(const LMLIST* list) {
    int16_t index = SlotBlockHeadWord(list->slotArray);
    return index >= 0 && index < lmArrayList->recordCount &&
           static_cast<void**>(lmArrayList->slotArray[index]) + 1 == list->slotArray;
}
// A head of -1 marks a large block, whose size must match exactly: with 8-byte pointers, 101 slots
// take 102 * 8 = 816 bytes.
bool InLargeSlotBlock(const LMLIST* list, std::size_t slots) {
    return SlotBlockHeadWord(list->slotArray) == -1 &&
           win::GlobalSize(list->slotArray - 1) == (slots + 1) * sizeof(void*);
}

TEST_F(ListTest, StartLeavesTwoEmptyLibraryListsAndTheReserve) {
    for (LMLIST* list : {lmHeaderList, lmArrayList}) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->recordCount, 0);
        EXPECT_EQ(list->slotArray, nullptr);
        // These two lists carry -1, while lists made by LMCREATE carry their index in
        // lmHeaderList.
        EXPECT_EQ(list->headerIndex, -1);
        ASSERT_NE(list->pool, nullptr);
        EXPECT_EQ(list->pool->recordSize, list->recordSize);
    }
    EXPECT_EQ(lmHeaderList->recordSize, static_cast<int16_t>(sizeof(LMLIST)));
    EXPECT_EQ(lmArrayList->recordSize, static_cast<int16_t>(kSmallBlockBytes));
    // -1 ends a free chain, so here both chains are empty.
    EXPECT_EQ(lmHeaderFreeHead, -1);
    EXPECT_EQ(lmArrayFreeHead, -1);
    ASSERT_NE(lmReserveBlock, nullptr);
    EXPECT_EQ(win::GlobalSize(lmReserveBlock), 1024u);
    // Two headers, two pool headers, two page tables and the reserve.
    EXPECT_EQ(win::diag::LiveGlobalBlocks() - blocks_without_library_, 7u);
}

TEST_F(ListTest, InsertedRecordsAreZeroFilledInASmallSlotBlock) {
    LMLIST* list = LMCREATE(250);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->recordSize, 250);
    EXPECT_EQ(list->pool->useCount, 1);
    ASSERT_EQ(LMINSERT(list, 0, 3, nullptr), 0);
    EXPECT_EQ(list->recordCount, 3);
    EXPECT_TRUE(InSmallSlotBlock(list));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(AllZero(list->slotArray[i], 250));
    // A set drops duplicates, so a size of 3 proves that no two slots share a record.
    EXPECT_EQ(std::set<void*>(list->slotArray, list->slotArray + 3).size(), 3u);
    EXPECT_EQ(LmLiveListCount(), 1);
    LMDESTROY(list);
    EXPECT_EQ(LmLiveListCount(), 0);
}

// Expected values are positions in the list before the insert. Inserting 2 at index 2 of five
// records gives 0, 1, new, new, 2, 3, 4. The 99-record case ends at 102 and so crosses the
// 100-slot limit of a small block, while an insert of 0 into an empty list must still succeed.
TEST_F(ListTest, InsertMovesLaterRecordsUp) {
    struct Case {
        int size, index, count;
        std::vector<int> expected;  // -2 marks a zero-filled new record
    };
    const Case cases[] = {
        {5, 2, 2, {0, 1, -2, -2, 2, 3, 4}},
        {5, 0, 1, {-2, 0, 1, 2, 3, 4}},
        {5, 5, 2, {0, 1, 2, 3, 4, -2, -2}},
        {99, 50, 3,
         Concat(Concat(Range(0, 49), {-2, -2, -2}), Range(50, 98))},  // into a large block
        {150, 149, 1, Concat(Concat(Range(0, 148), {-2}), {149})},    // large to large
        {0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.size << " records, insert " << c.count << " at " << c.index);
        LMLIST* list = NumberedList(8, c.size);
        std::vector<void*> before = Slots(list);
        ASSERT_EQ(
            LMINSERT(list, static_cast<uint16_t>(c.index), static_cast<uint16_t>(c.count), nullptr),
            0);
        ASSERT_EQ(list->recordCount, c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] == -2) {
                EXPECT_TRUE(AllZero(list->slotArray[i], 8)) << i;
            } else {
                // Comparing pointers rather than contents shows that only slots shift and the
                // records stay where they are.
                EXPECT_EQ(list->slotArray[i], before[static_cast<std::size_t>(c.expected[i])]) << i;
            }
        }
        LMDESTROY(list);
    }
}

TEST_F(ListTest, InsertCopiesSourceRecordsAndRefusesMoreThan64K) {
    LMLIST* list = LMCREATE(250);
    std::string source(2 * 250, 'a');
    source.replace(250, 250, 250, 'b');
    ASSERT_EQ(LMINSERT(list, 0, 2, source.data()), 0);
    EXPECT_EQ(std::string(static_cast<char*>(list->slotArray[0]), 250), std::string(250, 'a'));
    EXPECT_EQ(std::string(static_cast<char*>(list->slotArray[1]), 250), std::string(250, 'b'));

    std::vector<char> big(300 * 250, 'x');
    // The request count and slot pointer are noted here to show that a refused insert has no side
    // effects.
    const long requests = backend.BlockRequests();
    void** slots = list->slotArray;
    EXPECT_EQ(LMINSERT(list, 1, 300, big.data()), -1);  // 75,000 bytes
    EXPECT_EQ(list->recordCount, 2);
    EXPECT_EQ(list->slotArray, slots);
    EXPECT_EQ(backend.BlockRequests(), requests) << "refused before any memory is asked for";
    // 262 records of 250 bytes are 65,500 bytes: still one call.
    std::vector<char> most(262 * 250, 'y');
    EXPECT_EQ(LMINSERT(list, 1, 262, most.data()), 0);
    EXPECT_EQ(list->recordCount, 264);
    LMDESTROY(list);
}

TEST_F(ListTest, ListNeverGrowsPastItsLimit) {
    LMLIST* list = LMCREATE(6);
    // The 65,535-byte limit concerns source records only: with a null source, 16,382 * 6 = 98,292
    // bytes are accepted in one call.
    ASSERT_EQ(LMINSERT(list, 0, 16382, nullptr), 0);
    EXPECT_EQ(LMINSERT(list, 0, 1, nullptr), -1);
    // 16,382 + 65,535 is 81,917, which in 16 bits becomes 16,381 and would look as if it were
    // below the limit.
    EXPECT_EQ(LMINSERT(list, 0, 65535, nullptr), -1) << "a count that would wrap";
    EXPECT_EQ(list->recordCount, 16382);
    LMDESTROY(list);
    EXPECT_EQ(LMINSERT(nullptr, 0, 1, nullptr), -1);
}

TEST_F(ListTest, SlotArrayMovesToAnExactLargeBlockPast100) {
    LMLIST* list = NumberedList(10, 100);
    ASSERT_TRUE(InSmallSlotBlock(list));
    // The index has to be read now, since the insert below moves the list out of this block.
    const int16_t small_index = SlotBlockHeadWord(list->slotArray);
    void** small_slots = list->slotArray;
    ASSERT_EQ(LMINSERT(list, 100, 1, nullptr), 0);
    EXPECT_TRUE(InLargeSlotBlock(list, 101));
    // The added record is zero-filled, so its number reads as 0.
    EXPECT_EQ(Numbers(list), Concat(Range(0, 99), {0}));
    EXPECT_EQ(lmArrayFreeHead, small_index) << "the small block went back";

    ASSERT_EQ(LMINSERT(list, 0, 1, nullptr), 0);
    EXPECT_TRUE(InLargeSlotBlock(list, 102)) << "every resize above 100 gets an exact block";

    LMLIST* other = LMCREATE(10);
    ASSERT_EQ(LMINSERT(other, 0, 1, nullptr), 0);
    EXPECT_EQ(other->slotArray, small_slots) << "the freed small block is the next one handed out";
    EXPECT_EQ(lmArrayFreeHead, -1);
    LMDESTROY(other);
    LMDESTROY(list);
}

// The two positions are inclusive, and here they are given high end first: 5 and 2 select records
// 2, 3, 4 and 5.
TEST_F(ListTest, CutMovesARangeIntoANewListOfThePool) {
    LMLIST* list = NumberedList(12, 10);
    std::vector<void*> before = Slots(list);
    LMLIST* cut = nullptr;
    ASSERT_EQ(LMCUT(list, 5, 2, &cut), 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->pool, list->pool);
    // The new list counts as a second user of the pool until it is destroyed.
    EXPECT_EQ(list->pool->useCount, 2);
    EXPECT_EQ(cut->recordSize, 12);
    // The end iterator is exclusive, so begin() + 6 stops after record 5.
    EXPECT_EQ(Slots(cut), std::vector<void*>(before.begin() + 2, before.begin() + 6))
        << "the records move, they are not copied";
    EXPECT_EQ(Numbers(list), Concat({0, 1}, Range(6, 9)));
    LMDESTROY(cut);
    EXPECT_EQ(list->pool->useCount, 1);
    LMDESTROY(list);
}

TEST_F(ListTest, ShrinkingKeepsTheLargeBlockUntilTheListIsEmpty) {
    LMLIST* list = NumberedList(10, 150);
    void** large = list->slotArray;
    LMLIST* tail = nullptr;
    ASSERT_EQ(LMCUT(list, 80, 149, &tail), 0);
    EXPECT_EQ(list->recordCount, 80);
    // 80 slots would fit a small block, but shrinking does not move the array.
    EXPECT_EQ(list->slotArray, large);
    // The new list picks its block by its own length: records 80 to 149 are 70 slots.
    EXPECT_TRUE(InSmallSlotBlock(tail));
    EXPECT_EQ(Numbers(tail), Range(80, 149));
    LMLIST* rest = nullptr;
    ASSERT_EQ(LMCUT(list, 0, 79, &rest), 0);
    EXPECT_EQ(list->recordCount, 0);
    // Only at zero records is the slot array given up, leaving a null pointer.
    EXPECT_EQ(list->slotArray, nullptr);
    EXPECT_EQ(Numbers(rest), Range(0, 79));
    LMDESTROY(rest);
    LMDESTROY(tail);
    LMDESTROY(list);
}

TEST_F(ListTest, CopyMakesNewRecordsInTheSamePool) {
    LMLIST* list = NumberedList(12, 6);
    LMLIST* copy = nullptr;
    ASSERT_EQ(LMCOPY(list, 2, 4, &copy), 0);
    EXPECT_EQ(copy->pool, list->pool);
    EXPECT_EQ(list->pool->useCount, 2);
    EXPECT_EQ(Numbers(copy), Range(2, 4));
    // Equal numbers at different addresses show that these are real copies.
    for (int i = 0; i < 3; ++i) EXPECT_NE(copy->slotArray[i], list->slotArray[2 + i]);
    EXPECT_EQ(Numbers(list), Range(0, 5));

    LMLIST* empty = nullptr;
    // A first position above the last yields an empty list and success. LMCUT differs here, as it
    // takes its two ends in either order.
    ASSERT_EQ(LMCOPY(list, 2, 1, &empty), 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->recordCount, 0);
    EXPECT_EQ(empty->slotArray, nullptr);
    LMDESTROY(empty);
    LMDESTROY(copy);
    LMDESTROY(list);
}

TEST_F(ListTest, PasteInsertsCopiesOfTheSource) {
    LMLIST* dest = NumberedList(16, 3);
    LMLIST* source = LMCREATE(16);
    // A record is 16 bytes, or four ints, so the numbers stand at s[0] and s[4].
    int s[8] = {100, 0, 0, 0, 101, 0, 0, 0};
    ASSERT_EQ(LMINSERT(source, 0, 2, s), 0);
    std::vector<void*> source_slots = Slots(source);
    ASSERT_EQ(LMPASTE(dest, source, 1), 0);
    EXPECT_EQ(Numbers(dest), (std::vector<int>{0, 100, 101, 1, 2}));
    EXPECT_NE(dest->slotArray[1], source->slotArray[0]);
    EXPECT_EQ(Slots(source), source_slots);
    EXPECT_EQ(Numbers(source), (std::vector<int>{100, 101}));
    // Destroying the source before reading dest again would expose any slot that still pointed at
    // the source's records.
    LMDESTROY(source);
    EXPECT_EQ(Numbers(dest), (std::vector<int>{0, 100, 101, 1, 2}))
        << "the copies belong to dest's pool";

    // A list pasted into itself doubles.
    ASSERT_EQ(LMPASTE(dest, dest, 5), 0);
    // Position 5 is the end of the list, and the source is the list being grown, so its five
    // records must be copied as they stood before the paste.
    EXPECT_EQ(Numbers(dest), (std::vector<int>{0, 100, 101, 1, 2, 0, 100, 101, 1, 2}));
    LMDESTROY(dest);
}

TEST_F(ListTest, ListsSharingAPoolLiveOnUntilTheLastIsDestroyed) {
    LMLIST* first = NumberedList(10, 4);
    LMLIST* second = LMDERIVECREATE(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->recordSize, 10);
    EXPECT_EQ(second->recordCount, 0);
    EXPECT_EQ(first->pool->useCount, 2);
    // Five 16-bit values make one 10-byte record. Number reads the first two as one int, which is
    // 7 because the second is 0.
    int16_t record[5] = {7};
    ASSERT_EQ(LMINSERT(second, 0, 1, record), 0);
    LMPOOL* pool = first->pool;
    // Taken while both lists exist. Destroying the first releases no global block, since its
    // header, slot block and records go back for reuse.
    const std::size_t blocks = win::diag::LiveGlobalBlocks();
    LMDESTROY(first);
    EXPECT_EQ(pool->useCount, 1);
    // The four records of the first list are free again, and only the second list's one remains.
    EXPECT_EQ(pool->pageTable[0].usedCount, 1);
    EXPECT_EQ(Number(second, 0), 7);
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), blocks) << "the pool stays";
    LMDESTROY(second);
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), blocks - 3) << "pool header, page table and page go";
    // A null list is accepted and ignored.
    LMDESTROY(nullptr);
}

// The freed headers form a chain through lmHeaderFreeHead. Header 0 is freed first and header 2
// second, so the head is 2 and the next two creations get 2 and then 0.
TEST_F(ListTest, FreedHeadersAreReusedLastInFirstOut) {
    LMLIST* a = LMCREATE(10);
    LMLIST* b = LMCREATE(10);
    LMLIST* bare = _LMCREATE(10);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->pool, nullptr);
    EXPECT_EQ(a->headerIndex, 0);
    EXPECT_EQ(b->headerIndex, 1);
    EXPECT_EQ(bare->headerIndex, 2);
    EXPECT_EQ(LmLiveListCount(), 3);
    LMDESTROY(a);
    // This list has no pool, so its header is freed directly instead of through LMDESTROY.
    LMWFREE(bare);
    EXPECT_EQ(LmLiveListCount(), 1);
    EXPECT_EQ(lmHeaderFreeHead, 2);
    EXPECT_EQ(LMCREATE(20), bare);
    EXPECT_EQ(bare->recordSize, 20);
    EXPECT_EQ(bare->headerIndex, 2);
    EXPECT_EQ(LMCREATE(30), a);
    EXPECT_EQ(lmHeaderFreeHead, -1);
    EXPECT_EQ(lmHeaderList->recordCount, 3) << "no header was added";
    LMDESTROY(a);
    LMDESTROY(b);
    // By now this header was handed out again by LMCREATE and has a pool, so it needs the full
    // LMDESTROY.
    LMDESTROY(bare);
}

// Whether the pool lives on in another list or goes with this one, every record that is none of
// the pool's is reported once, in turn.
TEST_F(ListTest, DestroyReportsEachInvalidRecordAndGivesBackTheRest) {
    for (const bool pool_shared : {true, false}) {
        SCOPED_TRACE(pool_shared ? "pool shared" : "last list of its pool");
        backend.ClearBoxes();
        // A page holds 128 records of this size, so 200 records fill page 0 and put 72 in page 1.
        // Record 150 is therefore number 22 of page 1.
        LMLIST* list = NumberedList(250, 200);
        LMLIST* keeper = pool_shared ? LMDERIVECREATE(list) : nullptr;
        // This pointer may be used after LMDESTROY only in the shared round. In the other round
        // the pool goes with the list.
        LMPOOL* pool = list->pool;
        void* bent = list->slotArray[1];
        list->slotArray[1] = static_cast<char*>(bent) + 1;
        list->slotArray[2] = reinterpret_cast<void*>(
            reinterpret_cast<std::uintptr_t>(list->slotArray[2]) + 250 * 200);  // past every page
        list->slotArray[150] = static_cast<char*>(list->slotArray[150]) - 1;    // in page 1
        list->slotArray[3] = nullptr;                                           // passed over
        LMDESTROY(list);
        ASSERT_EQ(backend.Boxes().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) ExpectInvalidData(i);
        if (keeper != nullptr) {
            // Record 3 was never reported, but its slot was null, so nothing gave it back either.
            EXPECT_EQ(pool->pageTable[0].usedCount, 3) << "records 1, 2 and 3 stay taken";
            EXPECT_EQ(pool->pageTable[1].usedCount, 1) << "record 150 stays taken";
            EXPECT_EQ(pool->useCount, 1);
            // With the last list gone the pool goes too, including the four records still marked
            // as taken.
            LMDESTROY(keeper);
        }
    }
}

}  // namespace
}  // namespace lmtest
