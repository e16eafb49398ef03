// The library's start: what it builds, how it backs out, and that a program cannot run without it.
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>

#include "library_fixture.h"

namespace lmtest {
namespace {

using StartTest = LibraryTest;

TEST_F(StartTest, StartThatRunsShortOfMemoryLeavesNothingAllocated) {
    // The start asks for seven blocks: the header list's header, pool and page table, the same
    // for the array list, and the reserve last.
    for (long n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        ReleaseLibraryState();
        backend.ClearBoxes();
        const std::size_t before = win::diag::LiveGlobalBlocks();
        FailNext(1, n - 1);
        if (n <= 6) backend.QueueAnswer(win::IDCANCEL);
        const int16_t started = StartLibrary();
        backend.ClearFaults();
        if (n <= 6) {
            EXPECT_EQ(started, 0);
            EXPECT_EQ(win::diag::LiveGlobalBlocks(), before);
            ASSERT_EQ(backend.Boxes().size(), 1u);
            ExpectMemoryQuestion(0);
        } else {
            EXPECT_EQ(started, 1);
            EXPECT_TRUE(backend.Boxes().empty()) << "the reserve is taken without a question";
            EXPECT_EQ(lmReserveBlock == nullptr, n == 7)
                << "a refused reserve does not stop the start";
            EXPECT_EQ(win::diag::LiveGlobalBlocks(), before + (n == 7 ? 6 : 7));
        }
    }
}

TEST_F(StartTest, StartGoesOnWhenTheUserRetries) {
    ReleaseLibraryState();
    FailNext(1, 3);  // the array list's header
    backend.QueueAnswer(win::IDRETRY);
    EXPECT_EQ(StartLibrary(), 1);
    EXPECT_NE(lmReserveBlock, nullptr);
    LMLIST* list = LMCREATE(10);
    EXPECT_NE(list, nullptr);
    LMDESTROY(list);
}

TEST(LibraryEnd, EndReturnsOneAndFreesNothing) {
    const std::size_t before = win::diag::LiveGlobalBlocks();
    EXPECT_EQ(WEP(0), 1);
    EXPECT_EQ(WEP(1), 1);
    EXPECT_EQ(win::diag::LiveGlobalBlocks(), before);
    EXPECT_NE(lmHeaderList, nullptr);
}

// On Windows the library's start runs in DllMain; tests/windows checks that a failing one
// refuses the program.
#ifndef _WIN32
struct Outcome {
    int status = -1;
    std::string output;
};

Outcome RunProgram(const std::string& program) {
    Outcome o;
    FILE* p = ::popen((program + " 2>&1 </dev/null").c_str(), "r");
    if (p == nullptr) return o;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
    int raw = ::pclose(p);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

TEST(LibraryAtLoad, ProgramDoesNotRunWhenTheStartFails) {
    Outcome o = RunProgram(LM_START_FAILS_PROGRAM);
    EXPECT_EQ(o.status, 127) << o.output;
    EXPECT_NE(o.output.find("record list library could not start"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("main ran"), std::string::npos) << "the program's main must not run";
    EXPECT_NE(o.output.find("question: Kestrin"), std::string::npos) << "the user was asked first";
}

TEST(LibraryAtLoad, SharedLibraryIsReadyBeforeMain) {
    Outcome o = RunProgram(LM_SHARED_USER_PROGRAM);
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.output, "ready\n");
}
#endif

}  // namespace
}  // namespace lmtest
