// Every block request of a call made to fail in turn: the call backs out, nothing is lost or
// addressed twice, and whatever it leaves behind can still be destroyed.
#include <algorithm>
#include <functional>
#include <map>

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

// The comparison program's pattern: a list grown to the limit one record at a time, its large slot
// block reallocated in place. Every block request of an append is refused in turn at points along
// the way, answered Cancel and then Retry; ranges are cut out and pasted back across the 100-slot
// boundary. The list's count and records are checked after each step.
TEST_F(BackOutTest, ListGrownOneRecordAtATimeToTheLimitSurvivesEveryRefusal) {
    LMLIST* list = LMCREATE(static_cast<int16_t>(sizeof(int)));
    ASSERT_NE(list, nullptr);
    std::vector<int> expected;
    auto ExpectRecords = [&](const char* when) {
        ASSERT_EQ(list->recordCount, expected.size()) << when;
        ASSERT_EQ(Numbers(list), expected) << when;
        if (list->recordCount > 100) {
            EXPECT_EQ(SlotBlockHeadWord(list->slotArray), -1) << when;
            EXPECT_EQ(win::GlobalSize(list->slotArray - 1),
                      (list->recordCount + 1u) * sizeof(void*))
                << when << ": a large block answers the size asked for";
        }
    };
    auto Append = [&](int value) { return LMINSERT(list, list->recordCount, 1, &value); };
    // Appends value with each block request of the append refused in turn, answered Cancel and
    // then Retry, counting the refusals met.
    std::map<int, int> refusals;
    auto AppendThroughRefusals = [&](int value) {
        for (long n = 1; n <= kMaxRequests; ++n) {
            SCOPED_TRACE(testing::Message() << "record " << value << ", request " << n);
            // Cancel: the append fails and the list holds what it held.
            backend.ClearBoxes();
            int16_t cancelled = 0;
            if (!Faulted(n, 1, [&] { cancelled = Append(value); })) {
                EXPECT_EQ(cancelled, 0);
                expected.push_back(value);  // no nth request: the append ran clean
                ExpectRecords("clean append");
                return;
            }
            ++refusals[value];
            EXPECT_EQ(cancelled, -1);
            EXPECT_EQ(lmReserveBlock, nullptr) << "the first refusal releases the reserve";
            ASSERT_EQ(backend.Boxes().size(), 1u);
            if (backend.Boxes()[0].type != (win::MB_OK | win::MB_ICONSTOP)) ExpectMemoryQuestion(0);
            ExpectRecords("after Cancel");
            // Retry: a refusal that is asked about is tried again and the append succeeds.
            backend.ClearBoxes();
            const long injected = backend.InjectedFaults();
            backend.retry_unqueued_questions = true;
            FailNext(1, n - 1);
            const int16_t rc = Append(value);
            backend.ClearFaults();
            backend.retry_unqueued_questions = false;
            if (backend.InjectedFaults() == injected) {
                // The Cancel left a page-table entry behind, so this append asks one block less.
                EXPECT_EQ(rc, 0);
                EXPECT_TRUE(backend.Boxes().empty());
            } else if (backend.Boxes().size() == 1 &&
                       backend.Boxes()[0].type == (win::MB_RETRYCANCEL | win::MB_ICONSTOP)) {
                ExpectMemoryQuestion(0);
                EXPECT_EQ(rc, 0);
            } else {
                // A page table that cannot grow is reported, not asked about.
                ASSERT_EQ(backend.Boxes().size(), 1u);
                ExpectBox(0, kShort, nullptr, win::MB_OK | win::MB_ICONSTOP, backend.focus_window);
                EXPECT_EQ(rc, -1);
            }
            backend.ClearBoxes();
            if (rc == 0) expected.push_back(value);
            ExpectRecords("after Retry");
            if (rc == 0) {
                // Taken off again for the next refusal.
                LMLIST* last = nullptr;
                const auto at = static_cast<int16_t>(list->recordCount - 1);
                ASSERT_EQ(LMCUT(list, at, at, &last), 0);
                LMDESTROY(last);
                expected.pop_back();
                ExpectRecords("taken off");
            }
        }
        ADD_FAILURE() << "the append never ran clean";
    };
    for (int value = 0; value < kMaxRecordCount; ++value) {
        // The first slot block, the move to a large block, each new page, the last records.
        const bool sweep =
            (value >= 98 && value <= 102) || value % 4096 == 0 || value >= kMaxRecordCount - 2;
        if (sweep) {
            AppendThroughRefusals(value);
            if (HasFatalFailure()) break;
        } else {
            ASSERT_EQ(Append(value), 0) << value;
            expected.push_back(value);
            ASSERT_EQ(list->recordCount, expected.size());
            ASSERT_EQ(Number(list, value), value);
        }
    }
    ASSERT_EQ(refusals.size(), 11u) << "every point of the sweep met a refusal";
    for (auto [value, met] : refusals) {
        // Above 100 records the slot block's reallocation is a block request of its own.
        EXPECT_GE(met, value >= 100 ? 2 : 1) << value;
    }
    ExpectRecords("grown to the limit");
    EXPECT_EQ(Append(0), -1) << "no record past the limit";
    ExpectRecords("refused past the limit");

    // Cut down to 60 records (the large block stays), paste back across 100, grow past it again.
    LMLIST* middle = nullptr;
    ASSERT_EQ(LMCUT(list, 30, static_cast<int16_t>(kMaxRecordCount - 31), &middle), 0);
    ASSERT_EQ(middle->recordCount, kMaxRecordCount - 60);
    std::vector<int> moved(expected.begin() + 30, expected.end() - 30);
    EXPECT_EQ(Numbers(middle), moved);
    expected.erase(expected.begin() + 30, expected.end() - 30);
    ExpectRecords("cut to 60");
    EXPECT_EQ(SlotBlockHeadWord(list->slotArray), -1) << "a shrunk list keeps its large block";
    LMLIST* part = nullptr;
    ASSERT_EQ(LMCUT(middle, 0, 69, &part), 0);  // 70 records, a small block
    ASSERT_EQ(LMPASTE(list, part, 30), 0);      // 60 + 70 = 130
    expected.insert(expected.begin() + 30, moved.begin(), moved.begin() + 70);
    ExpectRecords("70 pasted back");
    LMLIST* rest = nullptr;
    ASSERT_EQ(LMCUT(list, 10, 49, &rest), 0);  // down to 90, across the boundary
    expected.erase(expected.begin() + 10, expected.begin() + 50);
    ExpectRecords("cut to 90");
    ASSERT_EQ(LMPASTE(list, middle, 90), 0);  // and up to the limit again at the end
    expected.insert(expected.end(), moved.begin() + 70, moved.end());
    ExpectRecords("rest pasted back");
    LMDESTROY(rest);
    LMDESTROY(part);
    LMDESTROY(middle);
    LMDESTROY(list);
    ExpectNoInvalidData();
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
