// Record pools and the library's memory question.
#include <random>
#include <utility>

#include "library_fixture.h"

namespace lmtest {
namespace {

using PoolTest = LibraryTest;

// Checks how pools place, find and release records, and what happens when memory is refused. A
// page is one global block with a map of one byte per record followed by the records, and pages
// hang off a table that grows by one entry at a time. Takes use the lowest free record of the
// lowest page, which makes addresses predictable and lets tests compare them with a model or a
// second pool. The holder frees its pool at the end of the scope, before TearDown counts blocks.
// Page() returns a reference into the table, so it must not be kept across a take that may grow
// the table.
struct PoolHolder {
    LMPOOL* pool;
    explicit PoolHolder(int16_t size) : pool(LMPOOLCREATE(size)) {}
    ~PoolHolder() { LMPOOLFREE(pool); }
    LMPAGE& Page(int i) const { return pool->pageTable[i]; }
};

// per_page is 1 << shift, and block_bytes is per_page * (record_size + 1), the extra byte being
// the record's place in the map. For 250 bytes that is 128 * 251 = 32,128.
struct Geometry {
    int16_t record_size;
    int16_t shift;
    uint16_t per_page;
    uint32_t block_bytes;
};

// The records per page are the smallest power of two that fills 16,384 bytes. At 250 bytes, 64
// records give only 16,000, so a page takes 128. From 16,384 bytes upward one record is enough.
TEST_F(PoolTest, PageSizeGivesAtLeast16KOfRecordsPerPage) {
    const Geometry cases[] = {
        {1, 14, 16384, 32768}, {6, 12, 4096, 28672}, {10, 11, 2048, 22528}, {12, 11, 2048, 26624},
        {14, 11, 2048, 30720}, {250, 7, 128, 32128}, {404, 6, 64, 25920},   {808, 5, 32, 25888},
        {16383, 1, 2, 32768},  {16384, 0, 1, 16385}, {32767, 0, 1, 32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record_size);
        PoolHolder p(c.record_size);
        ASSERT_NE(p.pool, nullptr);
        EXPECT_EQ(p.pool->useCount, 1);
        EXPECT_EQ(p.pool->pageCapacity, 1);
        // A new pool has room for one table entry but no page; the first take allocates it.
        EXPECT_EQ(p.pool->pageCount, 0);
        EXPECT_EQ(p.pool->pageShift, c.shift);
        auto* record = static_cast<uint8_t*>(LMRECALLOC(p.pool));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(p.Page(0).recordsInPage, c.per_page);
        EXPECT_EQ(win::GlobalSize(p.Page(0).pageBlock), c.block_bytes);
        EXPECT_EQ(record, p.Page(0).pageBlock + c.per_page) << "records follow the free map";
    }
}

TEST_F(PoolTest, RecordSizesOutsideTheDesignAreRefused) {
    const std::size_t before = win::diag::LiveGlobalBlocks();
    for (int16_t size : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
        EXPECT_EQ(LMPOOLCREATE(size), nullptr) << size;
    }
    // A refused size must not leave a pool header or page table behind.
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), before);
}

TEST_F(PoolTest, RecordAfterAFullPageStartsTheNextPage) {
    PoolHolder p(250);
    // 128 records of 250 bytes fill page 0 exactly.
    for (int i = 0; i < 128; ++i) ASSERT_NE(LMRECALLOC(p.pool), nullptr);
    EXPECT_EQ(p.pool->pageCount, 1);
    auto* r = static_cast<uint8_t*>(LMRECALLOC(p.pool));
    EXPECT_EQ(p.pool->pageCount, 2);
    EXPECT_EQ(p.pool->pageCapacity, 2) << "the page table grows by one entry per page";
    EXPECT_EQ(r, p.Page(1).pageBlock + 128);
    EXPECT_EQ(p.Page(0).usedCount, 128);
    EXPECT_EQ(p.Page(1).usedCount, 1);
}

// Records are released in the order 150, 9, 5 and come back as 5, 9, 150, so position decides and
// not the order of release.
TEST_F(PoolTest, FirstFitTakesTheLowestFreeRecordAndZeroesIt) {
    PoolHolder p(250);
    std::vector<void*> r;
    for (int i = 0; i < 200; ++i) r.push_back(LMRECALLOC(p.pool));
    // Stale bytes are written first, as otherwise a take that forgot to clear the record could
    // pass unnoticed.
    std::memset(r[5], 0xAB, 250);
    std::memset(r[9], 0xAB, 250);
    ASSERT_EQ(LMRECFREE(p.pool, r[150]), 0);  // page 1
    ASSERT_EQ(LMRECFREE(p.pool, r[9]), 0);
    ASSERT_EQ(LMRECFREE(p.pool, r[5]), 0);
    // Page 0 held 128 and lost two; page 1 held 72 and lost one.
    EXPECT_EQ(p.Page(0).usedCount, 126);
    EXPECT_EQ(p.Page(1).usedCount, 71);
    void* a = LMRECALLOC(p.pool);
    void* b = LMRECALLOC(p.pool);
    void* c = LMRECALLOC(p.pool);
    EXPECT_EQ(a, r[5]);
    EXPECT_EQ(b, r[9]);
    EXPECT_EQ(c, r[150]);
    EXPECT_TRUE(AllZero(a, 250));
    EXPECT_TRUE(AllZero(b, 250));
}

TEST_F(PoolTest, AnEmptiedPageStaysAndIsUsedWhenThoseBeforeItAreFull) {
    PoolHolder p(250);
    std::vector<void*> r;
    for (int i = 0; i < 256; ++i) r.push_back(LMRECALLOC(p.pool));
    const std::size_t blocks = win::diag::LiveGlobalBlocks();
    // Records 128 to 255 are all of page 1.
    for (int i = 128; i < 256; ++i) ASSERT_EQ(LMRECFREE(p.pool, r[i]), 0);
    EXPECT_EQ(p.Page(1).usedCount, 0);
    EXPECT_EQ(p.pool->pageCount, 2);
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), blocks) << "pages are never given back";
    void* next = LMRECALLOC(p.pool);
    // Page 0 is still full, so the search goes on to the emptied page and takes its first record
    // without a new block.
    EXPECT_EQ(next, p.Page(1).pageBlock + 128);
}

TEST_F(PoolTest, ReleasingNullDoesNothing) {
    PoolHolder p(10);
    // Null counts as success and raises no box, unlike a pointer that is no record.
    EXPECT_EQ(LMRECFREE(p.pool, nullptr), 0);
    EXPECT_TRUE(backend.Boxes().empty());
}

TEST_F(PoolTest, PointerThatIsNoRecordOfThePoolIsReportedAndChangesNothing) {
    PoolHolder p(250);
    PoolHolder other(250);
    // 130 records fill page 0 and put two in page 1, so both pages have counts that a wrong
    // release would change.
    for (int i = 0; i < 130; ++i) ASSERT_NE(LMRECALLOC(p.pool), nullptr);
    void* foreign = LMRECALLOC(other.pool);
    uint8_t* page0 = p.Page(0).pageBlock;
    int on_stack = 0;
    struct Case {
        const char* what;
        void* pointer;
    };
    const Case cases[] = {
        {"one byte into a record", page0 + 128 + 250 * 3 + 1},
        {"the first byte of the free map", page0},
        {"the last byte of the free map", page0 + 127},
        {"just past the last record of a page", page0 + 128 + 128 * 250},
        {"a record of another pool", foreign},
        {"memory of no pool", &on_stack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The map is copied before each call, because a bad pointer must leave every byte of it
        // unchanged, not just the counts.
        std::vector<uint8_t> map0(page0, page0 + 128);
        backend.ClearBoxes();
        EXPECT_EQ(LMRECFREE(p.pool, c.pointer), -1);
        ASSERT_EQ(backend.Boxes().size(), 1u);
        ExpectInvalidData(0);
        EXPECT_EQ(p.Page(0).usedCount, 128);
        EXPECT_EQ(p.Page(1).usedCount, 2);
        EXPECT_EQ(std::vector<uint8_t>(page0, page0 + 128), map0);
    }
    EXPECT_EQ(other.Page(0).usedCount, 1);
}

// Takes and releases records at random over many pages against a plain model of first fit: the
// pool must hand out the lowest free record of the lowest page that has one, find every record it
// is given back, and refuse every pointer that is no record of it, whatever order pages and records
// come and go in.
TEST_F(PoolTest, FirstFitAndReleaseAgreeWithAPlainModelOverManyPages) {
    PoolHolder p(250);  // 128 records a page
    PoolHolder other(250);
    void* foreign = LMRECALLOC(other.pool);
    std::vector<std::vector<bool>> used;  // the model: per page, per record
    std::vector<void*> live;
    // The fixed seed repeats the same walk on each run, so a step number in a failure message can
    // be reproduced.
    std::mt19937 random(7);
    auto RecordAt = [&](std::size_t page, std::size_t j) -> void* {
        return p.Page(static_cast<int>(page)).pageBlock + 128 + j * 250;
    };
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(step);
        // Of 100 rolls, 55 take a record, 42 release one and 3 pass a wrong pointer. With nothing
        // live, a take is forced, so the other branches can rely on at least one record and one
        // page.
        const unsigned roll = random() % 100;
        if (roll < 55 || live.empty()) {
            void* got = LMRECALLOC(p.pool);
            ASSERT_NE(got, nullptr);
            std::size_t page = 0, j = 0;
            // The model's first fit: the first page with a free entry wins, and within it the
            // first such entry.
            while (page < used.size()) {
                auto free_at = std::find(used[page].begin(), used[page].end(), false);
                if (free_at != used[page].end()) {
                    j = static_cast<std::size_t>(free_at - used[page].begin());
                    break;
                }
                ++page;
            }
            // All known pages are full, so the pool must have opened a new one and returned its
            // record 0.
            if (page == used.size()) used.emplace_back(128, false);
            ASSERT_EQ(got, RecordAt(page, j)) << "page " << page << " record " << j;
            used[page][j] = true;
            live.push_back(got);
        } else if (roll < 97) {
            const std::size_t k = random() % live.size();
            void* record = live[k];
            // Moving the last entry into the gap keeps removal cheap; the order of live records
            // does not matter.
            live[k] = live.back();
            live.pop_back();
            ASSERT_EQ(LMRECFREE(p.pool, record), 0);
            bool found = false;
            for (std::size_t page = 0; page < used.size() && !found; ++page) {
                for (std::size_t j = 0; j < 128 && !found; ++j) {
                    if (RecordAt(page, j) == record) {
                        // The model must agree that the record was taken, or the walk itself would
                        // be releasing it twice.
                        ASSERT_TRUE(used[page][j]);
                        used[page][j] = false;
                        found = true;
                    }
                }
            }
            ASSERT_TRUE(found);
        } else {
            // Off a record boundary, into a free map, past a page's last record, another pool.
            const std::size_t page = random() % used.size();
            uint8_t* block = p.Page(static_cast<int>(page)).pageBlock;
            // The first choice adds 1 to 249 to a record's start, so it never lands on a 250-byte
            // boundary.
            void* const wrong[] = {block + 128 + 250 * (random() % 128) + 1 + random() % 249,
                                   block + random() % 128, block + 128 + 128 * 250, foreign};
            backend.ClearBoxes();
            EXPECT_EQ(LMRECFREE(p.pool, wrong[random() % 4]), -1);
            ASSERT_EQ(backend.Boxes().size(), 1u);
            ExpectInvalidData(0);
        }
    }
    for (std::size_t page = 0; page < used.size(); ++page) {
        EXPECT_EQ(p.Page(static_cast<int>(page)).usedCount,
                  std::count(used[page].begin(), used[page].end(), true));
    }
    // Takes outnumber releases by about 13 in 100 steps, which leaves some 2,600 records live
    // after 20,000, a little over 20 pages of 128.
    EXPECT_GT(used.size(), 20u) << "the walk should cover many pages";
}

TEST_F(PoolTest, TakingSeveralRecordsCopiesTheSourceRun) {
    PoolHolder p(12);
    // Source records are cut every 12 bytes whatever the text says, so the second ends at "recor"
    // and the third starts with the left-over "d".
    const char source[] = "first-recordsecond-recordthird-record";  // 3 x 12 bytes and more
    void* dest[3] = {};
    ASSERT_EQ(LMRECALLOCN(p.pool, 3, dest, source), 0);
    EXPECT_EQ(std::string(static_cast<char*>(dest[0]), 12), "first-record");
    EXPECT_EQ(std::string(static_cast<char*>(dest[1]), 12), "second-recor");
    EXPECT_EQ(std::string(static_cast<char*>(dest[2]), 12), "dthird-recor");
    void* zeroed[2] = {};
    ASSERT_EQ(LMRECALLOCN(p.pool, 2, zeroed, nullptr), 0);
    EXPECT_TRUE(AllZero(zeroed[0], 12));
    EXPECT_EQ(p.Page(0).usedCount, 5);
}

TEST_F(PoolTest, TakingSeveralRecordsStopsAtTheFirstThatFails) {
    PoolHolder p(16384);  // one record per page, so every record needs a new block
    // The value 1 tells an entry that was never touched from one set to null by the failed take.
    void* dest[3] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1),
                     reinterpret_cast<void*>(1)};
    // Requests: page 0's block; page 1's table growth, then its block.
    FailNext(1, 2);
    // Only the page block request asks a question, and one Cancel ends the whole call.
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(LMRECALLOCN(p.pool, 3, dest, nullptr), -1);
    EXPECT_NE(dest[0], nullptr);
    EXPECT_EQ(dest[1], nullptr);
    EXPECT_EQ(dest[2], reinterpret_cast<void*>(1)) << "nothing is taken after the failure";
    // The table has already grown, but a page is counted only once its block exists.
    EXPECT_EQ(p.pool->pageCount, 1);
    EXPECT_EQ(p.Page(0).usedCount, 1) << "the record taken stays taken";
    ASSERT_EQ(backend.Boxes().size(), 1u);
    ExpectMemoryQuestion(0);
}

// Where a record lies in its pool: page number and record number, or -1 for no record of it.
std::pair<int, long> PlaceOf(const LMPOOL* pool, const void* record) {
    for (int page = 0; page < pool->pageCount; ++page) {
        const LMPAGE& entry = pool->pageTable[page];
        const auto* first = entry.pageBlock + entry.recordsInPage;
        const auto distance = static_cast<const uint8_t*>(record) - first;
        // The division rounds down, so with 10-byte records a distance of 35 bytes is record 3.
        if (distance >= 0 && distance < long{entry.recordsInPage} * pool->recordSize)
            return {page, distance / pool->recordSize};
    }
    return {-1, 0};
}

// Two pools with the same history of takes and releases, scattered over several pages: taking n
// records at once hands out, in order, the records that n single takes hand out, and copies or
// clears each of them.
TEST_F(PoolTest, TakingManyRecordsAtOnceGivesWhatOneAtATimeWould) {
    for (const bool with_source : {false, true}) {
        SCOPED_TRACE(with_source ? "copied" : "cleared");
        PoolHolder at_once(10);  // 2,048 records a page
        PoolHolder one_by_one(10);
        std::vector<void*> a;
        std::vector<void*> b;
        // 5,000 records fill two pages of 2,048 and put 904 in a third, leaving 1,144 free there.
        for (int i = 0; i < 5000; ++i) {
            a.push_back(LMRECALLOC(at_once.pool));
            b.push_back(LMRECALLOC(one_by_one.pool));
            std::memset(a.back(), 0xAB, 10);  // stale bytes the next take must not hand on
            std::memset(b.back(), 0xAB, 10);
        }
        std::mt19937 random(11);
        for (int i = 0; i < 5000; ++i) {
            // One draw decides for both pools, which keeps their histories identical. About a
            // third of the records are released.
            if (random() % 3 != 0) continue;  // runs of free records of every length
            ASSERT_EQ(LMRECFREE(at_once.pool, a[static_cast<std::size_t>(i)]), 0);
            ASSERT_EQ(LMRECFREE(one_by_one.pool, b[static_cast<std::size_t>(i)]), 0);
        }
        // Roughly 1,670 released records and the 1,144 free in the third page are fewer than
        // 3,000, so the call has to open another page midway.
        constexpr uint16_t kCount = 3000;  // all the free records and a new page
        std::vector<uint8_t> source(std::size_t{kCount} * 10);
        // 251 is no multiple of the record size, so neighbouring records get different bytes and a
        // copy from the wrong offset shows up.
        for (std::size_t k = 0; k < source.size(); ++k) source[k] = static_cast<uint8_t>(k % 251);
        std::vector<void*> got(kCount);
        ASSERT_EQ(
            LMRECALLOCN(at_once.pool, kCount, got.data(), with_source ? source.data() : nullptr),
            0);
        for (uint16_t k = 0; k < kCount; ++k) {
            SCOPED_TRACE(k);
            void* single = LMRECALLOC(one_by_one.pool);
            // The pools lie at different addresses, so page and record numbers are compared
            // instead of pointers.
            ASSERT_EQ(PlaceOf(at_once.pool, got[k]), PlaceOf(one_by_one.pool, single));
            if (with_source) {
                ASSERT_EQ(std::memcmp(got[k], source.data() + std::size_t{k} * 10, 10), 0);
            } else {
                ASSERT_TRUE(AllZero(got[k], 10));
            }
        }
        ASSERT_EQ(at_once.pool->pageCount, one_by_one.pool->pageCount);
        for (int page = 0; page < at_once.pool->pageCount; ++page) {
            EXPECT_EQ(at_once.Page(page).usedCount, one_by_one.Page(page).usedCount);
            // Only the first recordsInPage bytes are compared, which is the map; the records
            // behind it may differ.
            EXPECT_EQ(std::memcmp(at_once.Page(page).pageBlock, one_by_one.Page(page).pageBlock,
                                  at_once.Page(page).recordsInPage),
                      0)
                << "free map of page " << page;
        }
    }
}

// A list's records given back at once, in an order that jumps between pages, with pointers that
// are no records among them: each of those is reported in turn, every record goes back, and the
// pool is then as releasing them one by one leaves it.
TEST_F(PoolTest, ReleasingManyRecordsAtOnceFindsEachAndReportsEveryStrangerInTurn) {
    PoolHolder p(250);
    PoolHolder other(250);
    void* foreign = LMRECALLOC(other.pool);
    std::vector<void*> records;
    for (int i = 0; i < 1000; ++i) records.push_back(LMRECALLOC(p.pool));  // eight pages
    std::vector<void*> release(records.begin(), records.begin() + 600);
    // Shuffling the first 300 makes consecutive releases jump between pages 0, 1 and 2, while the
    // rest stay in order and form long runs.
    std::shuffle(release.begin(), release.begin() + 300, std::mt19937(5));
    auto* page2 = p.Page(2).pageBlock;
    // Each stranger stands right behind a record of the page it points into (or none).
    const std::vector<std::pair<std::size_t, void*>> strangers = {
        {0, nullptr},                     // passed over, not reported
        {10, page2 + 128 + 250 * 7 + 3},  // off a record boundary
        {20, page2 + 5},                  // into a free map
        {301, foreign},                   // another pool's record
        {350, page2 + 128 + 250 * 128},   // just past a page's last record
        {599, static_cast<uint8_t*>(records[599]) + 249},
    };
    // Inserting from the back keeps the remaining positions valid, as each insertion shifts only
    // what lies behind it.
    for (auto it = strangers.rbegin(); it != strangers.rend(); ++it)
        release.insert(release.begin() + static_cast<long>(it->first), it->second);

    LmRecFreeEach(p.pool, release.data(), static_cast<uint16_t>(release.size()));

    // One of the strangers is null, which is skipped without a box.
    ASSERT_EQ(backend.Boxes().size(), strangers.size() - 1);
    for (std::size_t i = 0; i + 1 < strangers.size(); ++i) ExpectInvalidData(i);
    for (int page = 0; page < 8; ++page) {
        SCOPED_TRACE(page);
        const LMPAGE& entry = p.Page(page);
        for (uint16_t j = 0; j < entry.recordsInPage; ++j) {
            const std::size_t k = static_cast<std::size_t>(page) * 128 + j;
            // Page 7 holds records 896 to 999 only; the entries after them were never taken.
            if (k >= records.size()) break;
            // A map byte of 0xFF means free and 0 means taken.
            ASSERT_EQ(entry.pageBlock[j], k < 600 ? 0xFF : 0) << "record " << k;
        }
    }
    EXPECT_EQ(p.Page(0).usedCount, 0);
    // Page 4 holds records 512 to 639. Those below 600 went back, so 128 - 88 = 40 remain.
    EXPECT_EQ(p.Page(4).usedCount, 128 - (600 - 512));
    EXPECT_EQ(p.Page(7).usedCount, 1000 - 7 * 128);
    // The other pool's record was reported and not released.
    EXPECT_EQ(other.Page(0).usedCount, 1);
    void* next = LMRECALLOC(p.pool);
    EXPECT_EQ(next, records[0]) << "first fit finds the lowest record given back";
}

// ---- The memory question ------------------------------------------------------------------------

struct QuestionCase {
    const char* what;
    // How many requests in a row are refused. It may exceed the number of answers, as Cancel stops
    // the asking early.
    long failures;
    // Each refused request uses one answer, in this order.
    std::vector<int> answers;
    bool granted;
};

TEST_F(PoolTest, MemoryQuestionRetriesUntilGrantedOrCancelled) {
    const QuestionCase cases[] = {
        {"Retry once memory is back", 1, {win::IDRETRY}, true},
        {"Retry, then Cancel", 2, {win::IDRETRY, win::IDCANCEL}, false},
        {"Cancel at once", 5, {win::IDCANCEL}, false},
        {"Retry three times", 3, {win::IDRETRY, win::IDRETRY, win::IDRETRY}, true},
        {"a box that cannot be shown counts as Cancel", 5, {0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case has used up the reserve, and restarting the library brings it back.
        ASSERT_TRUE(RestartLibrary());
        backend.ClearBoxes();
        backend.moments.clear();
        const std::size_t before = win::diag::LiveGlobalBlocks();
        const long requests_before = backend.BlockRequests();
        FailNext(c.failures);
        for (int a : c.answers) backend.QueueAnswer(a);

        void* block = LMGLOBALALLOC(100);

        EXPECT_EQ(block != nullptr, c.granted);
        ASSERT_EQ(backend.Boxes().size(), c.answers.size());
        // Each question follows one refused request, and a grant adds the one that succeeds: three
        // retries make four requests. Freeing the reserve does not by itself cause another
        // attempt.
        EXPECT_EQ(backend.BlockRequests() - requests_before,
                  static_cast<long>(c.answers.size()) + (c.granted ? 1 : 0));
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            ExpectMemoryQuestion(i);
            EXPECT_FALSE(backend.moments[i].reserve_held)
                << "the reserve goes before the first question";
            EXPECT_EQ(backend.moments[i].live_blocks, before - 1)
                << "only the reserve is freed, once";
        }
        if (block) {
            // Memory obtained after a retry must be zero-filled like any other.
            EXPECT_TRUE(AllZero(block, 100));
            win::GlobalFree(block);
        }
        // A cancelled case can leave refusals unused, and these would hit the restart in the next
        // round.
        backend.ClearFaults();
    }
}

TEST_F(PoolTest, ReserveIsFreedOnlyAtTheFirstFailure) {
    ASSERT_NE(lmReserveBlock, nullptr);
    const std::size_t before = win::diag::LiveGlobalBlocks();
    FailNext();
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(LMGLOBALALLOC(10), nullptr);
    EXPECT_EQ(lmReserveBlock, nullptr);
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), before - 1);

    // The reserve is already gone, so this failure goes straight to the question.
    FailNext();
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(LMGLOBALALLOC(10), nullptr);
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), before - 1) << "a second failure has nothing to free";
    ASSERT_EQ(backend.Boxes().size(), 2u);
    ExpectMemoryQuestion(1);
    EXPECT_EQ(backend.moments[1].live_blocks, before - 1);
}

TEST_F(PoolTest, PageTableThatCannotGrowReportsShortMemoryAndKeepsThePool) {
    PoolHolder p(250);
    // Fills page 0, so that the next take must grow the one-entry table before it can ask for a
    // page.
    for (int i = 0; i < 128; ++i) ASSERT_NE(LMRECALLOC(p.pool), nullptr);
    LMPAGE* table = p.pool->pageTable;
    const std::size_t before = win::diag::LiveGlobalBlocks();
    FailNext();  // the table's reallocation
    EXPECT_EQ(LMRECALLOC(p.pool), nullptr);
    ASSERT_EQ(backend.Boxes().size(), 1u);
    ExpectBox(0, kShort, nullptr, win::MB_OK | win::MB_ICONSTOP, backend.focus_window);
    // The old table stays in use after a refused reallocation, so the pool's records can still be
    // reached.
    EXPECT_EQ(p.pool->pageTable, table);
    EXPECT_EQ(p.pool->pageCapacity, 1);
    EXPECT_EQ(p.pool->pageCount, 1);
    EXPECT_NE(lmReserveBlock, nullptr) << "a failed reallocation keeps the reserve";
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), before);

    // The refusal was set for one request only, so now both the table and the page block are
    // granted.
    void* next = LMRECALLOC(p.pool);
    EXPECT_EQ(next, p.pool->pageTable[1].pageBlock + 128) << "the next attempt works";
}

TEST_F(PoolTest, PageBlockThatCannotBeHadLeavesTheEntryForTheNextAttempt) {
    PoolHolder p(250);
    for (int i = 0; i < 128; ++i) ASSERT_NE(LMRECALLOC(p.pool), nullptr);
    FailNext(1, 1);  // the table grows, the page block is refused
    backend.QueueAnswer(win::IDCANCEL);
    EXPECT_EQ(LMRECALLOC(p.pool), nullptr);
    ExpectMemoryQuestion(0);
    EXPECT_EQ(p.pool->pageCount, 1);
    // Capacity 2 with one page counted is the state left behind: the second entry exists but has
    // no block.
    EXPECT_EQ(p.pool->pageCapacity, 2);
    EXPECT_EQ(p.Page(1).pageBlock, nullptr);

    const long requests = backend.BlockRequests();
    void* r = LMRECALLOC(p.pool);
    // A take that opens a page normally makes two requests here, one for the table and one for the
    // block. The entry kept from the failed attempt saves the first.
    EXPECT_EQ(backend.BlockRequests() - requests, 1) << "the table is not grown a second time";
    EXPECT_EQ(r, p.Page(1).pageBlock + 128);
    EXPECT_EQ(p.pool->pageCapacity, 2);
}

}  // namespace
}  // namespace lmtest
