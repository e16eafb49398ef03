// qim interrupted and raced: runs at the limits ended by signals at random points, and a new file
// replaced by other versions while it is compared; on Windows, qim.exe killed or given Ctrl+C
// while it writes its result.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

#include "qim_cli.h"
#include "win/backend.h"
#include "win/diag.h"
#else
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string Lines(int count, int changed_every) {
    std::string text;
    for (int k = 1; k <= count; ++k)
        text += (changed_every && k % changed_every == 0 ? "new " : "line ") + std::to_string(k) +
                "\r\n";
    return text;
}

// Everything in the folder but the names given.
std::vector<std::string> Others(const fs::path& dir, const std::vector<std::string>& known) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string leaf = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), leaf) == known.end()) others.push_back(leaf);
    }
    return others;
}

#ifndef _WIN32
// Runs qim in a child process with its output thrown away: its pid.
pid_t StartQim(const std::vector<std::string>& args, bool named_temporaries) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    win::diag::RefuseUnnamedTemporaries(named_temporaries);
    std::ostringstream out, err;
    ::_exit(qimcli::Run(args, win::TerminalBackend(), out, err));
}

// Hundreds of runs at the limits, each ended by SIGINT or SIGTERM at a random point of it (some
// after it ended): no temporary is ever left, and the result is the earlier one, whole, or the
// complete listing. Both with the host's unnamed temporaries and with named ones, which the
// program takes away itself when a signal comes.
TEST(Interrupted, RunsLeaveNoTemporaryAndTheResultWhole) {
    qimtest::TempDir dir;
    const std::string old_name = dir.Write("old.txt", Lines(16379, 0));
    const std::string new_name = dir.Write("new.txt", Lines(16380, 7));
    const std::string result = dir.Name("result.txt");
    const std::vector<std::string> args = {"-q", "-o", result, old_name, new_name};
    const std::string earlier = "earlier listing\r\n";

    // The listing, and how long a whole run takes.
    ASSERT_EQ(::waitpid(StartQim(args, false), nullptr, 0) > 0, true);
    const std::string listing = qimtest::ReadFile(result);
    ASSERT_GT(listing.size(), 500000u);
    // The quickest of a few runs: a busy machine makes some runs slower, and a signal sent after
    // the run ended tests nothing.
    int status = 0;
    long run_us = LONG_MAX;
    for (int k = 0; k < 5; ++k) {
        const auto start = std::chrono::steady_clock::now();
        ::waitpid(StartQim(args, false), &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        run_us = std::min<long>(run_us, std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
    }

    std::mt19937 random(20261220);
    for (const bool named : {false, true}) {
        int interrupted = 0;
        for (int run = 0; run < 100; ++run) {
            SCOPED_TRACE((named ? "named, run " : "unnamed, run ") + std::to_string(run));
            dir.Write("result.txt", earlier);
            const pid_t pid = StartQim(args, named);
            const auto wait_us = std::uniform_int_distribution<long>(0, run_us)(random);
            std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
            ::kill(pid, run % 2 ? SIGTERM : SIGINT);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            interrupted += WIFSIGNALED(status);
            const std::string now = qimtest::ReadFile(result);
            EXPECT_TRUE(now == earlier || now == listing) << now.size() << " bytes";
            EXPECT_EQ(Others(dir.path(), {"old.txt", "new.txt", "result.txt"}),
                      std::vector<std::string>{});
        }
        EXPECT_GT(interrupted, 20) << "many runs were ended by their signal";
        std::printf("%s temporaries: %d of 100 runs ended by their signal\n",
                    named ? "named" : "unnamed", interrupted);
    }
}

// The boxes of a run, answered Cancel; the Env is the host's own, so the run reads its files as
// qim and qimw do.
class RecordingBackend final : public win::Backend {
  public:
    int MessageBox(win::HWND, win::LPCSTR text, win::LPCSTR, win::UINT) override {
        boxes.emplace_back(text);
        return win::IDCANCEL;
    }
    std::vector<std::string> boxes;
};

// While qim compares, another program keeps replacing NEW by one version or another (as an
// editor saves or git checks out: a new file renamed over the name). Every run either lists one
// of the versions rightly or fails with the box that says the file changed, and then leaves the
// result as it was, even one written in place (it has a second link).
TEST(Raced, EveryRunIsRightOrSaysTheFileChanged) {
    qimtest::TempDir dir;
    const std::string old_name = dir.Write("old.txt", Lines(3000, 0));
    const std::string versions[] = {Lines(3000, 5), Lines(2990, 3)};
    const std::string new_name = dir.Write("new.txt", versions[0]);
    const std::string result = dir.Name("result.txt");
    const std::vector<std::string> args = {"-d", "-o", result, old_name, new_name};
    std::string listings[2], results[2];
    const auto start = std::chrono::steady_clock::now();
    for (int v = 0; v < 2; ++v) {
        dir.Write("new.txt", versions[v]);
        std::ostringstream out, err;
        RecordingBackend backend;
        ASSERT_EQ(qimcli::Run(args, backend, out, err), 1);
        listings[v] = out.str();
        results[v] = qimtest::ReadFile(result);
    }
    // A new version about every second run: some runs meet none, some meet one.
    const auto every = (std::chrono::steady_clock::now() - start) / 2;
    const std::string earlier = "earlier listing\r\n";
    dir.Write("result.txt", earlier);
    fs::create_hard_link(result, dir.Name("result link.txt"));
    ASSERT_NE(listings[0], listings[1]);
    dir.Write("a.txt", versions[0]);
    dir.Write("b.txt", versions[1]);

    std::atomic<bool> racing{true};
    std::thread replacer([&] {
        for (int k = 0; racing; ++k) {
            const std::string copy = dir.Name("copy.txt");
            fs::copy_file(dir.Name(k % 2 ? "a.txt" : "b.txt"), copy,
                          fs::copy_options::overwrite_existing);
            fs::rename(copy, new_name);
            std::this_thread::sleep_for(every);
        }
    });
    int right = 0, changed = 0;
    for (int run = 0; run < 300; ++run) {
        std::ostringstream out, err;
        RecordingBackend backend;
        const int status = qimcli::Run(args, backend, out, err);
        const std::string now = qimtest::ReadFile(result);
        if (status == 2) {
            EXPECT_EQ(now, earlier) << "run " << run;
            ASSERT_EQ(backend.boxes.size(), 1u);
            EXPECT_EQ(backend.boxes[0],
                      "QIMW : ファイル(" + new_name + ")が比較中に変更されました");
            EXPECT_EQ(out.str(), "");
            ++changed;
        } else {
            EXPECT_EQ(status, 1);
            const int v = out.str() == listings[0] ? 0 : 1;
            EXPECT_EQ(out.str(), listings[v]) << "a listing of neither version, run " << run;
            EXPECT_EQ(now, results[v]) << "run " << run;
            dir.Write("result.txt", earlier);
            ++right;
        }
    }
    racing = false;
    replacer.join();
    EXPECT_GT(changed, 0) << "the race was never met";
    std::printf("raced runs: %d right, %d told the file changed\n", right, changed);
}

#else

// qim.exe as the system names it: a name of the build machine is reached through Wine's drive Z:.
std::wstring ProgramName() {
    std::string name = QIM_PROGRAM;
    if (!name.empty() && name[0] == '/') {
        std::replace(name.begin(), name.end(), '/', '\\');
        name = "Z:" + name;
    }
    return fs::path(name).wstring();
}

std::wstring Quoted(const fs::path& name) { return L"\"" + name.wstring() + L"\""; }

// Whether a temporary of the result's is in the folder.
bool TemporaryIn(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".qim-", 0) == 0) return true;
    return false;
}

// Ctrl+C sent to qim.exe's console reaches this program too, which takes only those it sent.
LONG g_ctrl_c_sent = 0;
BOOL WINAPI TakeOwnCtrlC(DWORD event) {
    return event == CTRL_C_EVENT && ::InterlockedDecrement(&g_ctrl_c_sent) >= 0;
}

// How a run is ended from outside.
enum class End { kNone, kKilled, kCtrlC };

// Runs qim.exe on a console of its own and ends it after wait once its temporary is there (at
// once with End::kNone, which lets it run to its end). Its exit status; how long its temporary
// lived in *lived.
DWORD RunQimExe(const std::wstring& arguments, const fs::path& dir, End end,
                std::chrono::microseconds wait, std::chrono::microseconds* lived = nullptr) {
    std::wstring line = Quoted(ProgramName()) + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                          nullptr, nullptr, &startup, &child)) {
        ADD_FAILURE() << "qim.exe does not start: " << ::GetLastError();
        return 0;
    }
    ::CloseHandle(child.hThread);
    while (!TemporaryIn(dir) && ::WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(wait);
    if (end == End::kKilled) {
        ::TerminateProcess(child.hProcess, 0xE17);
    } else if (end == End::kCtrlC) {
        // The event goes to every program on a console: qim.exe's, borrowed for the moment.
        ::FreeConsole();
        EXPECT_TRUE(::AttachConsole(child.dwProcessId)) << ::GetLastError();
        ::InterlockedIncrement(&g_ctrl_c_sent);
        EXPECT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
        ::FreeConsole();
        ::AttachConsole(ATTACH_PARENT_PROCESS);
    }
    EXPECT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    if (lived)
        *lived = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - begun);
    DWORD status = 0;
    ::GetExitCodeProcess(child.hProcess, &status);
    ::CloseHandle(child.hProcess);
    return status;
}

// qim.exe killed (as a crash or the task manager ends it) or given Ctrl+C (the system's own
// handling ends it) at random points while it writes its result: the system takes the temporary
// away, and the result is the earlier one, whole.
TEST(Interrupted, EndedWhileWritingLeavesNoTemporaryAndTheResultWhole) {
    ASSERT_TRUE(::SetConsoleCtrlHandler(TakeOwnCtrlC, TRUE));
    qimtest::TempDir dir;
    const fs::path old_name = dir.Write("old.txt", Lines(16379, 0));
    const fs::path new_name = dir.Write("new.txt", Lines(16380, 7));
    const fs::path result = dir.path() / "result.txt";
    const std::wstring arguments =
        L"-q -o " + Quoted(result) + L" " + Quoted(old_name) + L" " + Quoted(new_name);
    const std::string earlier = "earlier listing\r\n";

    // The listing, and how long its temporary lives in a run left alone.
    std::chrono::microseconds lived{};
    ASSERT_EQ(RunQimExe(arguments, dir.path(), End::kNone, {}, &lived), 1u);
    const std::string listing = qimtest::ReadFile(result.string());
    ASSERT_GT(listing.size(), 500000u);

    std::mt19937 random(20261220);
    for (const End end : {End::kKilled, End::kCtrlC}) {
        int ended = 0;
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE((end == End::kKilled ? "killed, run " : "Ctrl+C, run ") +
                         std::to_string(run));
            dir.Write("result.txt", earlier);
            const auto wait = std::chrono::microseconds(
                std::uniform_int_distribution<long>(0, lived.count() / 2)(random));
            const DWORD status = RunQimExe(arguments, dir.path(), end, wait);
            const std::string now = qimtest::ReadFile(result.string());
            if (status == 1) {
                EXPECT_EQ(now, listing) << "a run that ended by itself keeps its listing";
            } else {
                EXPECT_EQ(now, earlier) << now.size() << " bytes, status " << status;
                ++ended;
            }
            EXPECT_EQ(Others(dir.path(), {"old.txt", "new.txt", "result.txt"}),
                      std::vector<std::string>{});
        }
        EXPECT_GT(ended, 5) << "most runs were ended while they wrote";
        std::printf("%s: %d of 10 runs ended while they wrote\n",
                    end == End::kKilled ? "killed" : "Ctrl+C", ended);
    }
}

#endif
}  // namespace
