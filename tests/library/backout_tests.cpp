// Every block request of a call made to fail in turn: the call backs out, nothing is lost or
// addressed twice, and whatever it leaves behind can still be destroyed.
#include <algorithm>
#include <functional>

#include "library_fixture.h"

namespace lmtest {
namespace {

class BackOutTest : public LibraryTest {
  protected:
    // Runs op with block requests n .. n + times - 1 (counted from the call) refused and every
    // question answered Cancel. Returns whether any fault was met; false means op ran untouched.
    bool Faulted(long n, long times, const std::function<void()>& op) {
        const long injected = backend.InjectedFaults();
        backend.cancel_unqueued_questions = true;
        FailNext(times, n - 1);
        op();
        backend.ClearFaults();
        backend.cancel_unqueued_questions = false;
        return backend.InjectedFaults() != injected;
    }

    void ExpectNoInvalidData() {
        for (const auto& box : backend.Boxes())
            EXPECT_NE(box.caption, "MEMMAN") << "the library lost track of a record";
        backend.ClearBoxes();
    }

    static std::vector<void*> Sorted(std::vector<void*> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Sweeps until the call runs through without meeting a fault.
constexpr long kMaxRequests = 50;

struct InsertCase {
    int old_count, index, count;
};
const InsertCase kInsertCases[] = {
    {0, 0, 3},     // first slot block for the list
    {50, 25, 10},  // stays in its small block
    {95, 10, 10},  // moves to a large block
    {150, 75, 5},  // large to large: backing out needs a block of its own
};

TEST_F(BackOutTest, FailedInsertLeavesTheListAsItWas) {
    for (long times : {1L, kMaxRequests}) {
        for (const auto& c : kInsertCases) {
            bool ran_clean = false;
            for (long n = 1; n <= kMaxRequests && !ran_clean; ++n) {
                SCOPED_TRACE(testing::Message()
                             << "old " << c.old_count << " insert " << c.count << " at " << c.index
                             << ", requests " << n << " x " << times);
                LMLIST* list = NumberedList(8, c.old_count);
                const std::vector<int> before = Numbers(list);
                std::vector<int> source(static_cast<std::size_t>(c.count) * 2, 0);
                for (int i = 0; i < c.count; ++i)
                    source[static_cast<std::size_t>(i) * 2] = 1000 + i;
                int16_t rc = 0;
                ran_clean = !Faulted(n, times, [&] {
                    rc = LMINSERT(list, static_cast<uint16_t>(c.index),
                                  static_cast<uint16_t>(c.count), source.data());
                });
                if (rc == 0) {
                    std::vector<int> expected = before;
                    for (int i = c.count - 1; i >= 0; --i)
                        expected.insert(expected.begin() + c.index, 1000 + i);
                    EXPECT_EQ(Numbers(list), expected);
                } else if (list->recordCount == c.old_count) {
                    EXPECT_EQ(Numbers(list), before);
                } else {
                    // Only when even the smaller slot block could not be had.
                    EXPECT_GT(times, 1);
                    EXPECT_GT(c.old_count, 100);
                    std::vector<int> expected = before;
                    expected.insert(expected.end(), static_cast<std::size_t>(c.count), -1);
                    EXPECT_EQ(Numbers(list), expected) << "null slots follow the old records";
                }
                LMDESTROY(list);
                ExpectNoInvalidData();
                ASSERT_EQ(LmLiveListCount(), 0);
            }
            EXPECT_TRUE(ran_clean);
        }
    }
}

TEST_F(BackOutTest, FailedPasteLeavesTheDestinationAsItWas) {
    for (long times : {1L, kMaxRequests}) {
        for (const auto& c : kInsertCases) {
            bool ran_clean = false;
            for (long n = 1; n <= kMaxRequests && !ran_clean; ++n) {
                SCOPED_TRACE(testing::Message()
                             << "old " << c.old_count << " paste " << c.count << " at " << c.index
                             << ", requests " << n << " x " << times);
                LMLIST* dest = NumberedList(8, c.old_count);
                LMLIST* source = NumberedList(8, c.count);
                const std::vector<int> before = Numbers(dest);
                const std::vector<void*> source_slots = Slots(source);
                int16_t rc = 0;
                ran_clean = !Faulted(
                    n, times, [&] { rc = LMPASTE(dest, source, static_cast<uint16_t>(c.index)); });
                if (rc == 0) {
                    std::vector<int> expected = before;
                    for (int i = c.count - 1; i >= 0; --i)
                        expected.insert(expected.begin() + c.index, i);
                    EXPECT_EQ(Numbers(dest), expected);
                } else if (dest->recordCount == c.old_count) {
                    EXPECT_EQ(Numbers(dest), before);
                } else {
                    EXPECT_GT(times, 1);
                    EXPECT_GT(c.old_count, 100);
                    std::vector<int> expected = before;
                    expected.insert(expected.end(), static_cast<std::size_t>(c.count), -1);
                    EXPECT_EQ(Numbers(dest), expected);
                }
                EXPECT_EQ(Slots(source), source_slots) << "the source is never touched";
                LMDESTROY(source);
                LMDESTROY(dest);
                ExpectNoInvalidData();
                ASSERT_EQ(LmLiveListCount(), 0);
            }
            EXPECT_TRUE(ran_clean);
        }
    }
}

struct RangeCase {
    int size, first, last;
};

TEST_F(BackOutTest, FailedCutNeverLosesOrSharesARecord) {
    const RangeCase cases[] = {
        {150, 10, 69},  // the rest shrinks in place
        {300, 49, 0},   // the rest needs a new large block after the pointers moved
        {20, 3, 3},
    };
    for (long times : {1L, kMaxRequests}) {
        for (const auto& c : cases) {
            bool ran_clean = false;
            for (long n = 1; n <= kMaxRequests && !ran_clean; ++n) {
                SCOPED_TRACE(testing::Message() << c.size << " records, cut " << c.first << ".."
                                                << c.last << ", requests " << n << " x " << times);
                LMLIST* list = NumberedList(8, c.size);
                const std::vector<void*> all = Slots(list);
                LMLIST* cut = reinterpret_cast<LMLIST*>(1);
                int16_t rc = 0;
                ran_clean = !Faulted(n, times, [&] {
                    rc = LMCUT(list, static_cast<int16_t>(c.first), static_cast<int16_t>(c.last),
                               &cut);
                });
                ASSERT_NE(cut, reinterpret_cast<LMLIST*>(1)) << "the result is always stored";
                std::vector<void*> held = Slots(list);
                if (cut != nullptr) {
                    std::vector<void*> moved = Slots(cut);
                    held.insert(held.end(), moved.begin(), moved.end());
                }
                EXPECT_EQ(Sorted(held), Sorted(all)) << "every record in exactly one list";
                if (rc == 0) {
                    const int lo = std::min(c.first, c.last), hi = std::max(c.first, c.last);
                    EXPECT_EQ(Numbers(cut), [&] {
                        std::vector<int> v;
                        for (int i = lo; i <= hi; ++i) v.push_back(i);
                        return v;
                    }());
                    EXPECT_EQ(list->recordCount, c.size - (hi - lo + 1));
                }
                LMDESTROY(cut);
                LMDESTROY(list);
                ExpectNoInvalidData();
                ASSERT_EQ(LmLiveListCount(), 0);
            }
            EXPECT_TRUE(ran_clean);
        }
    }
}

TEST_F(BackOutTest, FailedCopyLeavesTheSourceAndADestroyableResult) {
    const RangeCase cases[] = {{120, 5, 114}, {10, 2, 6}};
    for (long times : {1L, kMaxRequests}) {
        for (const auto& c : cases) {
            bool ran_clean = false;
            for (long n = 1; n <= kMaxRequests && !ran_clean; ++n) {
                SCOPED_TRACE(testing::Message() << c.size << " records, copy " << c.first << ".."
                                                << c.last << ", requests " << n << " x " << times);
                LMLIST* list = NumberedList(8, c.size);
                const std::vector<void*> all = Slots(list);
                LMLIST* copy = nullptr;
                int16_t rc = 0;
                ran_clean = !Faulted(n, times, [&] {
                    rc = LMCOPY(list, static_cast<int16_t>(c.first), static_cast<int16_t>(c.last),
                                &copy);
                });
                EXPECT_EQ(Slots(list), all);
                EXPECT_EQ(Numbers(list), Range(0, c.size - 1));
                if (copy != nullptr && copy->recordCount != 0) {
                    ASSERT_EQ(copy->recordCount, c.last - c.first + 1);
                    for (int i = 0; i < copy->recordCount; ++i) {
                        if (copy->slotArray[i] != nullptr) {
                            EXPECT_EQ(Number(copy, i), c.first + i);
                        }
                    }
                }
                if (rc == 0) {
                    ASSERT_NE(copy, nullptr);
                    EXPECT_EQ(Numbers(copy), Range(c.first, c.last));
                }
                LMDESTROY(copy);
                LMDESTROY(list);
                ExpectNoInvalidData();
                ASSERT_EQ(LmLiveListCount(), 0);
            }
            EXPECT_TRUE(ran_clean);
        }
    }
}

TEST_F(BackOutTest, FailedCreateGivesItsHeaderBack) {
    LMLIST* existing = LMCREATE(10);  // the header list has its slot array now
    bool ran_clean = false;
    for (long n = 1; n <= kMaxRequests && !ran_clean; ++n) {
        SCOPED_TRACE(n);
        LMLIST* list = nullptr;
        ran_clean = !Faulted(n, 1, [&] { list = LMCREATE(250); });
        EXPECT_EQ(LmLiveListCount(), list ? 2 : 1);
        LMDESTROY(list);
    }
    EXPECT_TRUE(ran_clean);
    LMDESTROY(existing);
}

TEST_F(BackOutTest, LibraryListsThatCannotGrowFailSilently) {
    LMLIST* first = LMCREATE(10);
    ASSERT_EQ(LMINSERT(first, 0, 1, nullptr), 0);  // both library lists have slot arrays now

    FailNext();  // the header list's reallocation
    EXPECT_EQ(LMCREATE(10), nullptr);
    EXPECT_EQ(LmLiveListCount(), 1);

    LMLIST* second = LMCREATE(10);
    FailNext();  // the array list's reallocation, for second's first slot block
    EXPECT_EQ(LMINSERT(second, 0, 1, nullptr), -1);
    EXPECT_EQ(second->recordCount, 0);
    EXPECT_EQ(second->slotArray, nullptr);
    EXPECT_TRUE(backend.Boxes().empty()) << "these failures show no message";
    EXPECT_NE(lmReserveBlock, nullptr);

    EXPECT_EQ(LMINSERT(second, 0, 1, nullptr), 0);
    LMDESTROY(second);
    LMDESTROY(first);
}

}  // namespace
}  // namespace lmtest
