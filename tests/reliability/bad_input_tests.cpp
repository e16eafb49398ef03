// Bad input as a new user would try it with the qim command: each gets a clear message or the
// documented behaviour, never a hang, a crash or a lost file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "test_support.h"

// Spawns the qim executable as a separate process with difficult arguments and judges it only by
// exit status, its two output streams and what remains on disk. Qim starts the child, drains both
// streams under one deadline and packs the outcome into a Result. The BadInput fixture gives each
// test a fresh folder with two small files that differ in their second line. Across the tests,
// status 0 stands for equal files, 1 for differences and 2 for a refusal or failed output.
extern char** environ;

namespace {

// A Result left at its defaults is also what Qim returns when the spawn fails, so a test expecting
// 0, 1 or 2 fails then too.
struct Result {
    int status = -1;  // exit status, or -1 when killed
    std::string out, err;
};

// Runs qim with the arguments, standard input not a terminal, and kills it after a time limit so
// that a hang fails the test instead of the suite.
Result Qim(const std::vector<std::string>& args, int seconds = 60) {
    std::vector<std::string> argv_s{QIM_PATH};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of argv_s, so argv_s must not grow or change from here
    // until the spawn has taken place.
    for (auto& a : argv_s) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    pid_t pid;
    Result r;
    if (posix_spawn(&pid, QIM_PATH, &fa, nullptr, argv.data(), environ) != 0) return r;
    // The child holds its own copies of the write ends by now. The parent has to close its copies
    // below, or the reads would never meet end of file after the child exits.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    // One fixed end time covers the whole run, so a child that keeps trickling output cannot
    // extend its limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Both pipes are watched together. Reading one to its end first could block for good once the
    // child fills the other and waits for it to be emptied.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "qim hung";
            break;
        }
        // A timeout or an interrupted wait goes back to the top, where the deadline is looked at
        // again.
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come without POLLIN when nothing is left to read; it must still lead to
            // the read, whose 0 closes the pipe and lets the loop end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[65536];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, and the loop after the wait uses the same mark
                // to avoid closing twice.
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    // Only a run that was killed at the deadline still has pipes open here.
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class BadInput : public ::testing::Test {
  protected:
    // The messages are read as UTF-8, whatever locale the suite runs in.
    qimtest::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    // Must stay declared before good and other: members are initialised in order of declaration,
    // and both write into this folder.
    qimtest::TempDir dir;
    std::string good = dir.Write("good.txt", "alpha\r\nbeta\r\ngamma\r\n");
    std::string other = dir.Write("other.txt", "alpha\r\ndelta\r\ngamma\r\n");
};

TEST_F(BadInput, ThingsThatAreNotFilesAreNotFound) {
    // No process opens the other end of this pipe, so a plain blocking open for reading would wait
    // until the time limit. /dev/zero is the opposite trap, as reading it never ends.
    std::string fifo = dir.Name("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (std::string name : {dir.path().string(), fifo, std::string("/dev/zero")}) {
        for (bool as_old : {true, false}) {
            SCOPED_TRACE(name + (as_old ? " as old" : " as new"));
            Result r = as_old ? Qim({name, good}) : Qim({good, name});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("ファイルオープン: QIMW : ファイル(" + name + ")が見つかりません"),
                      std::string::npos)
                << r.err;
        }
    }
}

// What tools such as git difftool name for the missing side of an added or removed file.
TEST_F(BadInput, DevNullIsAFileWithoutLines) {
    // The link checks that the null device is also accepted under another name.
    std::string link = dir.Name("null-link");
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    Result added = Qim({"/dev/null", good});
    EXPECT_EQ(added.status, 1) << added.err;
    EXPECT_EQ(added.err, "");
    // With an empty old side every line of good is an addition, so the number stands in the new
    // file's column and no !DL may appear. The removed case below mirrors this.
    EXPECT_NE(added.out.find("!AD          1. > "), std::string::npos) << added.out;
    EXPECT_EQ(added.out.find("!DL"), std::string::npos) << added.out;
    Result removed = Qim({good, link});
    EXPECT_EQ(removed.status, 1) << removed.err;
    EXPECT_NE(removed.out.find("!DL     1.      > "), std::string::npos) << removed.out;
    EXPECT_EQ(removed.out.find("!AD"), std::string::npos) << removed.out;
    Result both = Qim({"/dev/null", "/dev/null"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out.substr(0, 3), "---") << "the closing rule alone";
}

TEST_F(BadInput, UnreadableFileIsRefusedWithItsName) {
    std::string secret = dir.Write("secret.txt", "x\r\n");
    ::chmod(secret.c_str(), 0);
    if (::geteuid() == 0) {
        // Root reads everything: look at it as an ordinary user would.
        if (::access("/usr/sbin/runuser", X_OK) != 0) GTEST_SKIP() << "no runuser";
        ::chmod(dir.path().c_str(), 0755);
        ::chmod(good.c_str(), 0644);
        // The shell echoes qim's exit status as text because pclose would report that of echo, the
        // last command. 2>&1 puts the message into the same captured stream.
        std::string cmd = "/usr/sbin/runuser -u nobody -- " QIM_PATH " " + secret + " " + good +
                          " </dev/null 2>&1; echo status=$?";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
        EXPECT_NE(out.find("QIMW : ファイル(" + secret + ")がオープン出来ません"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("status=2"), std::string::npos) << out;
        return;
    }
    Result r = Qim({secret, good});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("QIMW : ファイル(" + secret + ")がオープン出来ません"), std::string::npos)
        << r.err;
}

TEST_F(BadInput, BinaryFilesCompare) {
    std::string bin;
    // The formula yields all 256 byte values, among them NUL, CR and LF; for i = 7 it gives 917 +
    // 1 = 918, which is 150 after the mask.
    for (int i = 0; i < 20000; ++i) bin.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
    std::string a = dir.Write("a.bin", bin);
    // XOR with a nonzero value always changes the byte, here 0x62 to 0x37, so the files have equal
    // length and differ in one place.
    bin[5000] ^= 0x55;
    std::string b = dir.Write("b.bin", bin);
    Result r = Qim({"-q", a, b});
    EXPECT_EQ(r.status, 1) << r.err;
    Result same = Qim({"-q", a, a});
    EXPECT_EQ(same.status, 0) << same.err;
}

TEST_F(BadInput, TooManyLinesAreRefusedAsTooLarge) {
    std::string many;
    // The file is large in lines but not in bytes: 50000 lines take 388,890 bytes.
    for (int i = 0; i < 50000; ++i) many += "l" + std::to_string(i) + "\r\n";
    std::string big = dir.Write("many.txt", many);
    Result as_new = Qim({"-q", good, big});
    EXPECT_EQ(as_new.status, 2);
    EXPECT_NE(as_new.err.find("テーブルサイズが大きすぎます"), std::string::npos) << as_new.err;
    EXPECT_NE(as_new.err.find("新ファイル読み込みエラー"), std::string::npos) << as_new.err;
    // Swapping the sides keeps the size message but changes the stage message after it, which
    // tells the user which file was too much.
    Result as_old = Qim({"-q", big, good});
    EXPECT_EQ(as_old.status, 2);
    EXPECT_NE(as_old.err.find("テーブルサイズが大きすぎます"), std::string::npos) << as_old.err;
    EXPECT_NE(as_old.err.find("Ｏテーブル作成エラー"), std::string::npos) << as_old.err;
}

TEST_F(BadInput, HundredMegabytesOfLongLinesIsRefusedQuickly) {
    std::string name = dir.Name("huge.txt");
    {
        // The enclosing block closes the stream, so all data is flushed before qim opens the file.
        std::ofstream out(name, std::ios::binary);
        // With CR and LF a line is 100,001 bytes, and 1000 of them make 100,001,000.
        std::string line(99999, 'x');
        line += "\r\n";
        for (int i = 0; i < 1000; ++i)
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    Result r = Qim({"-q", good, name}, 120);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("テーブルサイズが大きすぎます"), std::string::npos) << r.err;
    Result old = Qim({"-q", name, good}, 120);
    EXPECT_EQ(old.status, 2);
    EXPECT_NE(old.err.find("テーブルサイズが大きすぎます"), std::string::npos) << old.err;
}

TEST_F(BadInput, OddNamesAreFilesLikeAnyOther) {
    // The last name holds the byte 0xFF, which cannot occur in valid UTF-8.
    for (std::string name :
         {"with blank.txt", "quote'\"s.txt", "semi;colon.txt", "$(touch pwned).txt",
          "日本語ﾌｧｲﾙ.txt", "-dash.txt", "x〜y−z～.txt", "é한국어😀.txt", "not-utf8-\xFF.txt"}) {
        SCOPED_TRACE(name);
        std::string a = dir.Write(name, "one\r\ntwo\r\n");
        // The result name carries the same odd characters, so they are tried for output as well as
        // input.
        std::string result = dir.Name("out " + name);
        Result r = Qim({"-o", result, "--", a, other});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(qimtest::ReadFile(result),
                  "!DL     1.      > one\r\n!DL     2.      > two\r\n"
                  "!AD          1. > alpha\r\n!AD          2. > delta\r\n"
                  "!AD          3. > gamma\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST_F(BadInput, ResultInAMissingFolderIsNotCreated) {
    std::string result = dir.Name("no/such/folder/out.txt");
    Result r = Qim({"-o", result, good, other});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ファイル作成: QIMW : ファイル(" + result + ")が作成出来ません"),
              std::string::npos)
        << r.err;
    // Checking the topmost missing folder shows that no part of the path was made.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

TEST_F(BadInput, FullDiskKeepsWholeLinesAndSaysSo) {
    std::filesystem::create_directory(dir.path() / "small");
    qimtest::ScopedTmpfs disk(dir.path() / "small", "8k");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    std::string text;
    // The text alone is 34,890 bytes, over four times the 8k file system. It is stored outside
    // that file system, so only the result runs out of room.
    for (int i = 0; i < 2000; ++i) text += "line number " + std::to_string(i) + "\r\n";
    std::string a = dir.Write("a.txt", text);
    std::string result = dir.Name("small/out.txt");
    { std::ofstream(result, std::ios::binary) << "previous result\r\n"; }
    // Both sides are the same file, which would otherwise give 0; the failed write decides the
    // status.
    Result r = Qim({"-q", "-o", result, a, a});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ファイル書き込み: QIMW : ファイル(" + result +
                         ")に書き込み出来ません\nディスクがいっぱいです"),
              std::string::npos)
        << r.err;
    // The listing that did not fit is not published; the result file that was there stays, and
    // nothing half written is left in the folder.
    EXPECT_EQ(qimtest::ReadFile(result), "previous result\r\n");
    // A temporary file left beside out.txt would raise this count to 2.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path() / "small"))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(qimtest::ReadFile(a), text);
}

TEST_F(BadInput, ResultNamingAnInputIsRefusedAndTheInputKept) {
    std::string before = qimtest::ReadFile(other);
    std::string link = dir.Name("link.txt");
    ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
    // Three spellings of one file: its own name, a symbolic link and a path with a redundant
    // "/./". Comparing the names as text would catch only the first.
    for (const std::string& result : {other, link, dir.path().string() + "/./other.txt"}) {
        SCOPED_TRACE(result);
        Result r = Qim({"-o", result, good, other});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("ファイル作成: QIMW : "), std::string::npos) << r.err;
        EXPECT_EQ(qimtest::ReadFile(other), before);
    }
}

}  // namespace
