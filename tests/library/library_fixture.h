// A fresh record list library on the scripted backend for every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qimmem_internal.h"
#include "qimmem_testing.h"
#include "test_support.h"
#include "win/diag.h"
#include "win/scripted.h"
#include "win/win.h"

namespace lmtest {

// Gives the record list tests their fixture, their message box log and their small builders and
// readers. The backend is a member of the fixture, so it is in place before SetUp starts the
// library and still there when TearDown stops it. SetUp counts global blocks with no library
// running, and TearDown releases the library and compares against that count, so a test must
// destroy every list and pool it makes. The helpers write each record's original position into its
// first bytes, which lets a test read order back as plain integers.
inline std::vector<int> Range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}
inline std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Records, for every message box, what the library held at the moment it was shown, so that a
// test can tell whether the reserve went before or after the question.
class RecordingBackend : public win::scripted::ScopedScriptedBackend {
  public:
    struct Moment {
        bool reserve_held;
        std::size_t live_blocks;
    };
    std::vector<Moment> moments;
    // Answers Cancel (or Retry) to every question nobody queued an answer for (for fault sweeps).
    bool cancel_unqueued_questions = false;
    bool retry_unqueued_questions = false;

    int MessageBox(win::HWND owner, win::LPCSTR text, win::LPCSTR caption,
                   win::UINT type) override {
        // The moment is stored before the box is passed on, so moments[i] describes the state at
        // Boxes()[i] as long as both are cleared together.
        moments.push_back({lmReserveBlock != nullptr, win::diag::LiveGlobalBlocks()});
        // Boxes with only an OK button are not questions and get no queued answer. If both flags
        // are set, Retry wins.
        if ((cancel_unqueued_questions || retry_unqueued_questions) && PendingAnswers() == 0 &&
            (type & win::MB_TYPEMASK) != win::MB_OK)
            QueueAnswer(retry_unqueued_questions ? win::IDRETRY : win::IDCANCEL);
        return ScopedScriptedBackend::MessageBox(owner, text, caption, type);
    }
};

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Releasing first keeps the library's own blocks, such as its reserve, out of the
        // baseline.
        ReleaseLibraryState();
        blocks_without_library_ = win::diag::LiveGlobalBlocks();
        ASSERT_EQ(StartLibrary(), 1);
        backend.ClearBoxes();
        backend.moments.clear();
    }

    void TearDown() override {
        // Faults must go first, because the library is started again below and needs its blocks.
        backend.ClearFaults();
        EXPECT_EQ(backend.UnexpectedBoxes(), 0)
            << "a message box appeared that the test did not expect";
        EXPECT_EQ(backend.PendingAnswers(), 0u) << "queued answers were not used";
        EXPECT_EQ(LmLiveListCount(), 0) << "a list was left behind";
        ReleaseLibraryState();
        EXPECT_EQ(win::diag::LiveGlobalBlocks(), blocks_without_library_) << "global blocks leaked";
        // Leave a started library behind, as the program has it.
        EXPECT_EQ(StartLibrary(), 1);
    }

    // Fails the next `times` block requests.
    void FailNext(long times = 1, long skip = 0) {
        // Counting starts at the next request, so FailNext(1, 2) lets two through and refuses the
        // third.
        backend.FailBlockRequests(win::scripted::Fault::Nth(skip + 1, times));
    }

    // A list of `n` records of `size` bytes whose first bytes hold their original position.
    static LMLIST* NumberedList(int16_t size, int n) {
        // The size must be at least sizeof(int), or the position written into the last record
        // would run past the buffer.
        LMLIST* list = LMCREATE(size);
        EXPECT_NE(list, nullptr);
        if (list == nullptr) return nullptr;
        std::vector<char> records(static_cast<std::size_t>(size) * n);
        for (int i = 0; i < n; ++i)
            std::memcpy(&records[static_cast<std::size_t>(i) * size], &i, sizeof i);
        // One call takes at most 65535 bytes of source records.
        int per_call = 65535 / size;
        // For 300 records of 250 bytes, per_call is 262, so they go in as 262 and then 38. With n
        // of 0 the list stays empty.
        for (int i = 0; i < n; i += per_call) {
            int part = std::min(per_call, n - i);
            EXPECT_EQ(LMINSERT(list, static_cast<uint16_t>(i), static_cast<uint16_t>(part),
                               &records[static_cast<std::size_t>(i) * size]),
                      0);
        }
        return list;
    }

    static int Number(const LMLIST* list, int i) {
        int v;
        std::memcpy(&v, list->slotArray[i], sizeof v);
        return v;
    }
    static std::vector<int> Numbers(const LMLIST* list) {
        std::vector<int> v;
        // An empty slot reads as -1, which no numbered record holds.
        for (int i = 0; i < list->recordCount; ++i)
            v.push_back(list->slotArray[i] ? Number(list, i) : -1);
        return v;
    }
    static std::vector<void*> Slots(const LMLIST* list) {
        return std::vector<void*>(list->slotArray, list->slotArray + list->recordCount);
    }
    static bool AllZero(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            if (b[i] != 0) return false;
        return true;
    }

    void ExpectBox(std::size_t i, const std::string& text_utf8, const char* caption_utf8,
                   win::UINT type, win::HWND owner) {
        // ASSERT leaves only this helper, so the calling test goes on after a missing box.
        ASSERT_LT(i, backend.Boxes().size());
        const auto& box = backend.Boxes()[i];
        EXPECT_EQ(box.text, text_utf8);
        if (caption_utf8 == nullptr) {
            EXPECT_TRUE(box.caption_null) << "caption should be the platform's default";
        } else {
            EXPECT_FALSE(box.caption_null);
            EXPECT_EQ(box.caption, caption_utf8);
        }
        EXPECT_EQ(box.type, type);
        EXPECT_EQ(box.owner, owner);
    }
    void ExpectMemoryQuestion(std::size_t i) {
        ExpectBox(i, kQuestion, "メモリーエラー", win::MB_RETRYCANCEL | win::MB_ICONSTOP,
                  backend.active_window);
    }
    void ExpectInvalidData(std::size_t i) {
        ExpectBox(i, kInvalid, "MEMMAN", win::MB_OK | win::MB_ICONSTOP, backend.focus_window);
    }

    static constexpr const char* kQuestion =
        "Kestrin : メモリ不足です。他のアプリケーションを終了してメモリを開放してください";
    static constexpr const char* kShort = "Kestrin : メモリ不足です";
    static constexpr const char* kInvalid = "Kestrin ： データが不正です。直ちに終了してください";

    RecordingBackend backend;
    std::size_t blocks_without_library_ = 0;
};

}  // namespace lmtest
