// Helpers of the engine tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"
#include "qimmem_testing.h"
#include "test_support.h"
#include "win/diag.h"

namespace enginetest {

// "a", "b" -> "a\r\nb\r\n".
inline std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// A scripted test in a temporary folder that checks, after each test, that nothing of a run was
// left behind: no record list, no memory block, no open file, prompts switched back on.
class EngineTest : public qimtest::ScriptedTest {
  protected:
    void SetUp() override {
        // The library keeps the pages of its own lists for later lists, so memory is counted with
        // the library state released: what is live then belongs to nobody.
        ReleaseLibraryState();
        blocks_ = win::diag::LiveGlobalBlocks();
        ASSERT_TRUE(RestartLibrary());
        lists_ = LmLiveListCount();
        PA_FLAG = 1;
        S_FLAG = 1;
        W_FLAG = 0;
    }
    void TearDown() override {
        ExpectNothingLeft();
        ReleaseLibraryState();
        EXPECT_EQ(win::diag::LiveGlobalBlocks(), blocks_) << "a memory block was not released";
        EXPECT_TRUE(RestartLibrary());
        qimtest::ScriptedTest::TearDown();
    }
    // No record list left in the library, no file left open, prompts switched back on.
    void ExpectNothingLeft() {
        EXPECT_EQ(LmLiveListCount(), lists_) << "a record list was left in the library";
        EXPECT_EQ(win::diag::OpenFileCount(), 0) << "a file was left open";
        EXPECT_EQ(win::diag::CurrentErrorMode(), 0u) << "critical-error prompts were left off";
        EXPECT_EQ(backend.PromptsSwitchedOn(), backend.PromptsSwitchedOff())
            << "a file operation did not pair its switching of critical-error prompts";
    }
    // The boxes shown so far as "caption|text" in UTF-8 ("|text" without a caption).
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& box : backend.Boxes())
            out.push_back(box.CaptionUtf8() + "|" + box.TextUtf8());
        return out;
    }

    qimtest::TempDir dir;

  private:
    int lists_ = 0;
    std::size_t blocks_ = 0;
};

}  // namespace enginetest
