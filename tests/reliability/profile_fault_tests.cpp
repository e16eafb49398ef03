// The settings file under a full disk and under programs storing at the same time.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "test_support.h"
#include "win/win.h"

namespace {

// Each test gets its own configuration folder through XDG_CONFIG_HOME, so the stores land in a
// file no other test shares.
class ProfileFaults : public qimtest::ScriptedTest {
  protected:
    void SetUp() override { win::RegisterProfileFolder("qimw"); }
    static std::string Ini() { return win::ProfilePath("QIMW.INI"); }
    qimtest::TempDir dir;
    // Must stay declared after dir, whose path it reads while being built. Members go in reverse
    // order, so the old variable is back before the folder is deleted.
    qimtest::ScopedEnv config{"XDG_CONFIG_HOME", dir.path().string()};
};

// Every line of a whole profile file is a section, a key=value line or empty, and it ends in a
// line end.
void ExpectWhole(const std::string& text) {
    // An assertion rather than an expectation, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        bool section = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        // A line cut short by a partial write, such as "FNOL" without its "=", fails here.
        EXPECT_TRUE(line.empty() || section || line.find('=') != std::string::npos) << line;
    }
}

// Ten stores of a file that holds ten keys, on a disk that fill() makes full: every store fails,
// the file stays as it was, and no temporary file is left behind to fill the folder further.
void ExpectFullDiskLeavesThePreviousFileWhole(const std::filesystem::path& folder,
                                              const std::function<void()>& fill) {
    for (int i = 0; i < 10; ++i) {
        std::string key = "FNOLD" + std::to_string(i);
        ASSERT_TRUE(
            win::WritePrivateProfileString("FILEINFO", key.c_str(), "previous.txt", "QIMW.INI"));
    }
    std::string before = qimtest::ReadFile(win::ProfilePath("QIMW.INI"));
    int entries_before = 0;
    // Runs after the file's text is taken but before the entries are counted, so a filler file
    // that fill() makes is in both counts.
    fill();
    for (auto& e : std::filesystem::directory_iterator(folder))
        entries_before += e.is_regular_file();
    std::string big(60, 'n');
    int failed = 0;
    for (int i = 0; i < 10; ++i) {
        std::string key = "FNNEW" + std::to_string(i);
        // A zero return counts as a failure. Counting instead of asserting lets all ten stores run
        // before the result is judged.
        failed += win::WritePrivateProfileString("FILEINFO", key.c_str(), big.c_str(), "QIMW.INI")
                      ? 0
                      : 1;
    }
    EXPECT_EQ(failed, 10);
    EXPECT_EQ(qimtest::ReadFile(win::ProfilePath("QIMW.INI")), before);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) entries += e.is_regular_file();
    EXPECT_EQ(entries, entries_before);
}

TEST_F(ProfileFaults, FullDiskLeavesThePreviousFileWhole) {
    ExpectFullDiskLeavesThePreviousFileWhole(dir.path() / "qimw", [this] {
        backend.FailReservations(win::scripted::Fault::Nth(1, 1000));
    });
    // One fault for each of the ten failing stores; a store that met a second fault by trying
    // again would raise the count.
    EXPECT_EQ(backend.InjectedFaults(), 10);
}

TEST_F(ProfileFaults, FullRealDiskLeavesThePreviousFileWhole) {
    std::filesystem::create_directories(dir.path() / "qimw");
    // Mounted before the first store so that the profile file lives on it. Being a local, it is
    // unmounted before the fixture's dir removes the tree.
    qimtest::ScopedTmpfs disk(dir.path() / "qimw", "32k");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    ExpectFullDiskLeavesThePreviousFileWhole(dir.path() / "qimw", [this] {
        // Fill what is left of the disk.
        std::ofstream filler(dir.Name("qimw/filler"), std::ios::binary);
        std::string block(4096, 'x');
        // Up to 64 blocks of 4096 bytes make 256 KiB against a 32 KiB disk, so the loop ends at
        // the first failed write. The stream closes when the lambda returns, before the stores
        // that must fail.
        for (int i = 0; i < 64 && filler; ++i)
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    });
}

TEST_F(ProfileFaults, ProgramsStoringAtOnceLoseNoKeyAndLeaveAWholeFile) {
    // Programs 0 and 2 write to the same section and program 1 to another, so stores compete both
    // within a section and across sections. The program's number in the key keeps all 120 keys
    // distinct.
    constexpr int kPrograms = 3, kKeys = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave by _exit: returning would run the fixture's destructors and delete
        // the folder while the other programs still store in it.
        if (pid == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
                // &= still makes the call after an earlier failure, so every key is tried.
                ok &= win::WritePrivateProfileString(p % 2 ? "FILEINFO" : "OPTIONINFO", key.c_str(),
                                                     key.c_str(), "QIMW.INI") != 0;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // All children must have ended before the file is read, or it could be judged halfway through
    // the stores.
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = qimtest::ReadFile(Ini());
    ExpectWhole(text);
    for (int p = 0; p < kPrograms; ++p) {
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
            char buf[64];
            win::GetPrivateProfileString(p % 2 ? "FILEINFO" : "OPTIONINFO", key.c_str(), "", buf,
                                         64, "QIMW.INI");
            // Each value is its own key's name, so a value filed under the wrong key shows up too.
            // The longest, "P2K39", fits the buffer easily.
            EXPECT_EQ(std::string(buf), key);
        }
    }
}

}  // namespace
