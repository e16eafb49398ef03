// The qim command: arguments, exit statuses, standard output and the result file.
#include <sys/stat.h>
#ifndef _WIN32
#include <pwd.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "engine.h"
#include "qim_cli.h"
#include "qimmem_testing.h"
#include "test_support.h"
#include "win/diag.h"
#include "win/win.h"

namespace {

namespace fs = std::filesystem;
using win::scripted::Fault;

// Checks the qim command at two levels. Tests on the Command fixture call qimcli::Run inside this
// process with a scripted backend, which records message boxes, supplies their answers and injects
// faults; the Program tests start the built executable through a shell and read its real exit
// status and streams. Both use the same sample files and expected listings. The statuses expected
// throughout are 0 for no differences, 1 for differences and 2 for a failed run or bad arguments.
// Most cases also check what is left on disk: the result file's bytes and no stray files.
const char kRule[] =
    "-----------------------------------------------------------------------------QIM\n\n";
// Together with kNew this gives each kind of listing line in one run: green is replaced by pink,
// gold is appended, and red, blue and grey stay. Changing either text means changing kListingLines
// too.
const std::string kOld = "red\r\ngreen\r\nblue\r\ngrey\r\n";
const std::string kNew = "red\r\npink\r\nblue\r\ngrey\r\ngold\r\n";
// A deleted line has its old number in the left column; an added or unchanged line has its number
// in the right one. So green is 2 on the left, pink is 2 on the right, and gold is 5 because the
// new file has five lines.
const std::string kListingLines[] = {
    "             1. > red",  "!DL     2.      > green", "!AD          2. > pink",
    "             3. > blue", "             4. > grey",  "!AD          5. > gold",
};

// The end follows each line, the last one included, and an empty list gives an empty string. That
// lets the same lines be expected with CR LF in the result file and with LF on standard output.
std::string Joined(const std::vector<std::string>& lines, const char* end) {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

// Built at start-up from kListingLines, which has to stay above it: objects in one source file are
// initialised in the order they are defined.
const std::string kResultListing =
    Joined({std::begin(kListingLines), std::end(kListingLines)}, "\r\n");
// The closing rule belongs to standard output only; the result file ends with its last listing
// line.
const std::string kConsoleListing =
    Joined({std::begin(kListingLines), std::end(kListingLines)}, "\n") + kRule;

// What one run left behind, whether it ran in this process or as a separate program. RunProgram
// sets status to -1 when the program did not exit by itself, which matches none of the expected
// statuses.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Gives each test a fresh folder with the two sample inputs and a path for the result. Tests that
// need other contents write over the same names, so old_name and new_name stay valid.
class Command : public qimtest::ScriptedTest {
  protected:
    // The result file is only named here, not created. A test about an earlier result has to write
    // result.txt itself.
    void SetUp() override {
        old_name = dir.Write("old.txt", kOld);
        new_name = dir.Write("new.txt", kNew);
        result_name = dir.Name("result.txt");
    }
    // Runs after each test on this fixture, so even a test of a failing run proves that the
    // command closed its files. The checks come before the base class's own clean-up so that they
    // see the state the command left.
    void TearDown() override {
        EXPECT_EQ(win::diag::OpenFileCount(), 0);
        EXPECT_EQ(win::CurrentBackend().GetActiveWindow(), backend.active_window)
            << "the command put the backend it found back";
        qimtest::ScriptedTest::TearDown();
    }
    // Runs the command in this process and collects both streams. The terminal argument of Run is
    // left at its default here; the colour test passes it explicitly to act as a terminal.
    Outcome Qim(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        int status = qimcli::Run(args, backend, out, err);
        return {status, out.str(), err.str()};
    }
    // Everything in the folder but the two inputs and the result: leftovers of a run.
    std::vector<std::string> Strays() const {
        // Compares leaf names only and does not look into subfolders. A test that makes another
        // file in the folder has to remove it before it expects this list to be empty.
        std::vector<std::string> strays;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            auto name = entry.path().filename().string();
            if (name != "old.txt" && name != "new.txt" && name != "result.txt")
                strays.push_back(name);
        }
        return strays;
    }

    qimtest::TempDir dir;
    std::string old_name, new_name, result_name;
};

// The plain successful run: status 1 because the files differ, the listing in both places, and no
// message on standard error.
TEST_F(Command, ListsToStandardOutputAndResultFile) {
    Outcome r = Qim({"-o", result_name, old_name, new_name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kConsoleListing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(qimtest::ReadFile(result_name), kResultListing);
    EXPECT_TRUE(Strays().empty());
}

// One row of the status table. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores; the options are put before the two file names.
struct StatusCase {
    const char* name;
    std::vector<std::string> options;
    std::string old_text, new_text;
    int status;
    std::string out;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name where
// it would otherwise dump the object's bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// The fixture does not come from TestWithParam, so the parameter interface is mixed in beside it
// to make TEST_P and GetParam work.
class Statuses : public Command, public ::testing::WithParamInterface<StatusCase> {};

// Writes the case's texts over the samples from SetUp before the run. No box may appear, since
// even status 1 is an ordinary outcome and not an error.
TEST_P(Statuses, FollowDiff) {
    const StatusCase& c = GetParam();
    dir.Write("old.txt", c.old_text);
    dir.Write("new.txt", c.new_text);
    std::vector<std::string> args = c.options;
    args.push_back(old_name);
    args.push_back(new_name);
    Outcome r = Qim(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(backend.Boxes().empty());
}

// The pairs of cases show what an option changes. \"a  b\" against \"a b\" gives 1 as read and 0
// with -b, and with blanks compressed a leading tab does not count either. For equal files -d
// leaves just the rule, while -q drops the rule as well. Short options may be joined, as in -bq.
INSTANTIATE_TEST_SUITE_P(
    Table, Statuses,
    ::testing::Values(
        StatusCase{"SameFiles",
                   {},
                   "a\r\nb\r\n",
                   "a\r\nb\r\n",
                   0,
                   std::string("             1. > a\n             2. > b\n") + kRule},
        StatusCase{"SameFilesDifferencesOnly", {"-d"}, "a\r\nb\r\n", "a\r\nb\r\n", 0, kRule},
        StatusCase{"QuietStillTellsDifferences", {"--quiet"}, kOld, kNew, 1, ""},
        StatusCase{"DifferencesOnly",
                   {"--differences-only"},
                   kOld,
                   kNew,
                   1,
                   std::string("!DL     2.      > green\n!AD          2. > pink\n"
                               "!AD          5. > gold\n") +
                       kRule},
        StatusCase{"BlanksDifferVerbatim", {"-q"}, "a  b\r\n", "a b\r\n", 1, ""},
        StatusCase{"BlanksCompressed", {"-bq"}, "a  b\r\n", "a b\r\n", 0, ""},
        StatusCase{"LongOptionsCluster", {"--compress-blanks", "-dq"}, "\ta\r\n", "a\r\n", 0, ""},
        // Nothing is unique, so nothing pairs, although the files are equal.
        StatusCase{"NoUniqueLineNoPair", {"-q"}, "x\r\nx\r\n", "x\r\nx\r\n", 1, ""}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(Command, BackupComparesWithTheBakFile) {
    dir.Write("main.BAK", "one\r\ntwo\r\n");
    std::string main_name = dir.Write("main.txt", "one\r\n2\r\n");
    Outcome r = Qim({"-d", "--backup", main_name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("!DL     2.      > two\n!AD          2. > 2\n") + kRule);
}

// Only the new file is missing, so the run fails after the old one could be opened. Two boxes are
// expected: one about the file itself, then the read error checked here. The result must not exist
// even as an empty file.
TEST_F(Command, FailedRunPrintsNothingAndCreatesNoResult) {
    fs::remove(new_name);
    Outcome r = Qim({"-o", result_name, old_name, new_name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(backend.Boxes().size(), 2u);
    EXPECT_EQ(backend.Boxes()[1].TextUtf8(), "新ファイル読み込みエラー");
    EXPECT_FALSE(fs::exists(result_name));
    EXPECT_TRUE(Strays().empty()) << Strays().front();
}

TEST_F(Command, FailureInsideTheReportKeepsTheEarlierResult) {
    dir.Write("result.txt", "earlier listing\r\n");
    // The fault hits the third write, so two writes have already gone through when the run fails.
    // The earlier result can only survive if the listing does not overwrite it before it is
    // complete. Cancel is queued as the answer to the box that follows.
    backend.ShortWrites(Fault::Nth(3));
    backend.QueueAnswer(win::IDCANCEL);
    Outcome r = Qim({"-o", result_name, old_name, new_name});
    EXPECT_EQ(r.status, 2) << "a failure message was shown";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(qimtest::ReadFile(result_name), "earlier listing\r\n");
    EXPECT_TRUE(Strays().empty());
}

TEST_F(Command, FullDiskKeepsTheEarlierResult) {
    dir.Write("result.txt", "earlier listing\r\n");
    // Here it is the first reservation of space that fails, as on a full disk, and not a write.
    // The outcome has to be the same: one box, status 2, nothing on standard output and the old
    // contents untouched.
    backend.FailReservations(Fault::Nth(1), /*full_disk=*/true);
    backend.QueueAnswer(win::IDCANCEL);
    Outcome r = Qim({"-o", result_name, old_name, new_name});
    EXPECT_EQ(r.status, 2) << "the write that did not fit was reported";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(qimtest::ReadFile(result_name), "earlier listing\r\n");
    EXPECT_TRUE(Strays().empty());
}

TEST_F(Command, ResultReplacesAnEarlierFileAndKeepsItsPermissions) {
    dir.Write("result.txt", "earlier listing\r\n");
    // Owner read and write only is narrower than the usual mode of a new file, so a result created
    // anew without copying the mode would show up in the check below.
    fs::permissions(result_name, fs::perms::owner_read | fs::perms::owner_write);
    std::string link = dir.Name("link.txt");
    std::error_code no_links;  // Wine's file system makes no symbolic links
    // The overload with an error code does not throw. Where links cannot be made, the test goes on
    // with the plain name and still checks contents and leftovers.
    fs::create_symlink(result_name, link, no_links);
    if (no_links) link = result_name;
    Outcome r = Qim({"-q", "-o", link, old_name, new_name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(qimtest::ReadFile(result_name), kResultListing) << "written where the link points";
    EXPECT_TRUE(no_links || fs::is_symlink(link));
#ifndef _WIN32  // Windows files have a read-only flag, not permission bits
    EXPECT_EQ(fs::status(result_name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    // The link is this test's own extra file, and Strays would report it.
    if (!no_links) fs::remove(link);
    EXPECT_TRUE(Strays().empty());
}

// A result the user may not write (on Windows its read-only attribute) is refused before anything
// is written, with the reason, and stays as it was.
TEST_F(Command, ReadOnlyResultIsRefusedWithItsReason) {
#ifndef _WIN32
    // Root is not held back by permission bits, so the refusal this test waits for would not
    // happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files (Program tests run qimuser)";
    const std::string reason = "アクセスが許可されていません";
#else
    const std::string reason = "書き込みが禁止されています";
#endif
    dir.Write("result.txt", "precious\r\n");
    // This form replaces all permission bits, leaving read for everyone and write for no one, the
    // owner included.
    fs::permissions(result_name,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    backend.QueueAnswer(win::IDCANCEL);
    Outcome r = Qim({"-o", result_name, old_name, new_name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(backend.Boxes()[0].TextUtf8(),
              "QIMW : ファイル(" + result_name + ")が作成出来ません\n" + reason);
    EXPECT_EQ(backend.Boxes()[0].CaptionUtf8(), "ファイル作成");
    // Write permission is added back because Windows does not delete a file that has the read-only
    // attribute, and the temporary folder has to be cleared afterwards.
    fs::permissions(result_name, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(qimtest::ReadFile(result_name), "precious\r\n");
    EXPECT_TRUE(Strays().empty());
}

#ifndef _WIN32
// On a read-only file system neither an earlier result nor a new one is written, and the box says
// why.
TEST_F(Command, ResultOnAReadOnlyFileSystemIsRefused) {
    // A small file system is mounted on this folder alone, so that it can be made read-only while
    // the inputs beside it stay on an ordinary one.
    fs::create_directory(dir.path() / "ro");
    qimtest::ScopedTmpfs disk(dir.path() / "ro", "64k");
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a file system here (needs root)";
    const std::string earlier = dir.Write("ro/result.txt", "precious\r\n");
    // The earlier result has to be written before this remount, since afterwards nothing can be
    // created there. A remount takes the existing mount point, so source and type may be null.
    ASSERT_EQ(::mount(nullptr, dir.Name("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
              0);
    for (const std::string& result : {earlier, dir.Name("ro/new.txt")}) {
        SCOPED_TRACE(result);
        // Boxes add up across runs of one backend. Without clearing them the second round would
        // count two, and box 0 would still name the first file.
        backend.ClearBoxes();
        backend.QueueAnswer(win::IDCANCEL);
        Outcome r = Qim({"-q", "-o", result, old_name, new_name});
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(backend.Boxes().size(), 1u);
        EXPECT_EQ(backend.Boxes()[0].TextUtf8(),
                  "QIMW : ファイル(" + result + ")が作成出来ません\n書き込みが禁止されています");
    }
    EXPECT_EQ(qimtest::ReadFile(earlier), "precious\r\n");
    EXPECT_FALSE(fs::exists(dir.Name("ro/new.txt")));
}
#endif

// The side of an added or removed file, as git difftool names it, is a file without lines; a
// result that is the null device keeps nothing, and the run succeeds.
TEST_F(Command, NullDeviceIsAFileWithoutLinesAndAResultThatKeepsNothing) {
    // The Unix name is tried on Windows as well; there the system's own name is added in both
    // cases of letters.
    std::vector<std::string> nulls = {"/dev/null"};
#ifdef _WIN32
    nulls.push_back("NUL");
    nulls.push_back("nul");
#endif
    for (const std::string& null : nulls) {
        SCOPED_TRACE(null);
        // The null device is OLD and the result at once, and the sample old file stands as NEW.
        // All four of its lines are therefore added, numbered 1 to 4.
        Outcome added = Qim({"-d", "-o", null, null, old_name});
        EXPECT_EQ(added.status, 1);
        EXPECT_EQ(added.out,
                  "!AD          1. > red\n!AD          2. > green\n"
                  "!AD          3. > blue\n!AD          4. > grey\n" +
                      std::string(kRule));
        // The message after << is evaluated only when the check fails, so indexing box 0 is valid
        // there: the list is then not empty.
        EXPECT_TRUE(backend.Boxes().empty()) << backend.BoxTextsUtf8()[0];
        EXPECT_EQ(Qim({"-q", old_name, null}).status, 1);
        // Two files without lines have nothing to tell apart, so the status is 0, even with the
        // null device as the result too.
        EXPECT_EQ(Qim({"-q", "-o", null, null, null}).status, 0);
        EXPECT_TRUE(backend.Boxes().empty());
        EXPECT_TRUE(Strays().empty());
    }
}

TEST_F(Command, ResultNamingAnInputIsRefused) {
    // The extra \"/./\" spells the path of old.txt differently, so a comparison of the two strings
    // would not notice that the result would overwrite an input. The input's bytes are checked
    // afterwards.
    Outcome r = Qim({"-o", dir.path().string() + "/./old.txt", old_name, new_name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(backend.Boxes()[0].CaptionUtf8(), "ファイル作成");
    EXPECT_EQ(qimtest::ReadFile(old_name), kOld);
    EXPECT_TRUE(Strays().empty());
}

TEST_F(Command, ResultInAMissingFolderIsReportedUnderItsOwnName) {
    // Two folder levels are missing. The box has to show the path as the user gave it, and the
    // command must not create the folders to make the write possible.
    std::string result = dir.Name("no/such/out.txt");
    backend.QueueAnswer(win::IDCANCEL);
    Outcome r = Qim({"-o", result, old_name, new_name});
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(backend.Boxes()[0].TextUtf8(),
              "QIMW : ファイル(" + result + ")が作成出来ません\nそのようなフォルダはありません");
    EXPECT_FALSE(fs::exists(dir.Name("no")));
}

// Names are the system's bytes from the command line to the file: none passes through a code
// page that would turn 〜 into ～ or refuse é, and a box names a file byte for byte.
TEST_F(Command, EveryNameOpensAndIsNamedByteForByte) {
    // Holds the last leaf of the list, which covers a blank and Japanese characters in a folder
    // name as well as in a file name.
    fs::create_directory(dir.path() / fs::path(u8"日本語 フォルダ"));
    std::vector<std::string> leaves = {"x〜y.txt",
                                       "−1.txt",
                                       "～.txt",
                                       "café.txt",
                                       "한국어.txt",
                                       "😀.txt",
                                       "日本語 フォルダ/旧 ファイル.txt"};
#ifndef _WIN32
    // Any bytes but NUL and '/' make a Linux name, wildcards that do not match themselves too.
    leaves.push_back("not-utf8-\xFF\xFE.txt");
    // Read as a pattern, [ab] stands for one letter a or b, so expanding this name would not find
    // the file that bears it.
    leaves.push_back("star*[ab].txt");
#endif
    for (const std::string& leaf : leaves) {
        SCOPED_TRACE(leaf);
        std::string name = dir.Write(leaf, kNew);
        // Only the last part of the leaf goes into the result's name, so each result lands in the
        // top folder, also for the input inside the subfolder.
        std::string result = dir.Name("out " + std::string(win::NameOf(leaf)));
        Outcome r = Qim({"-q", "-o", result, old_name, name});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(backend.Boxes().empty());
        EXPECT_NE(qimtest::ReadFile(result).find("!AD"), std::string::npos);
        // The prefix goes in front of the whole leaf. For the last one it changes the folder's
        // name, so it is the folder that is missing and a different reason is expected.
        std::string gone = dir.Name("gone " + leaf);
        backend.ClearBoxes();
        EXPECT_EQ(Qim({"-q", old_name, gone}).status, 2);
        ASSERT_FALSE(backend.Boxes().empty());
        const bool in_folder = leaf.find('/') != std::string::npos;  // "gone 日本語 フォルダ"
        // Compares the box's raw text, not a converted form, because one of the Linux names is not
        // valid UTF-8 and has to appear with the same bytes.
        EXPECT_EQ(backend.Boxes()[0].text, "QIMW : ファイル(" + gone + ")が見つかりません\n" +
                                               (in_folder ? "そのようなフォルダはありません"
                                                          : "そのようなファイルはありません"));
        backend.ClearBoxes();
    }
}

// A name in double quotes, as a file manager copies it, stands without them on the command line.
TEST_F(Command, QuotedNamesStandWithoutTheirQuotes) {
    std::string result = dir.Name("out put.txt");
    // The old name also has blanks outside its quotes, and they must go too. The blank inside
    // \"out put.txt\" belongs to the name and stays.
    Outcome r =
        Qim({"-q", "-o", "\"" + result + "\"", " \"" + old_name + "\" ", "\"" + new_name + "\""});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(backend.Boxes().empty());
    EXPECT_NE(qimtest::ReadFile(result).find("!AD"), std::string::npos);
    // The quotes are also dropped when the value is joined to the long option with an equals sign.
    EXPECT_EQ(Qim({"-q", "--output=\"" + result + "\"", old_name, new_name}).status, 1);
}

// The parameter is simply the whole argument list, so a new case needs no more than one more
// vector in the table.
class BadArguments : public Command,
                     public ::testing::WithParamInterface<std::vector<std::string>> {};

// A search backwards from position 0 can only match at the start, so a result of 0 means that the
// message begins with \"qim: \". Bad arguments are told on standard error with the usage text,
// without a message box.
TEST_P(BadArguments, GetUsageAndStatus2) {
    Outcome r = Qim(GetParam());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qim: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: qim"), std::string::npos) << r.err;
    EXPECT_TRUE(backend.Boxes().empty());
}

// Covers the wrong number of names, unknown options, options without their value, an empty value,
// a value given to a switch and values outside the accepted set. With --backup two names are one
// too many, because the old name is derived.
INSTANTIATE_TEST_SUITE_P(Table, BadArguments,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"a"},
                                           std::vector<std::string>{"a", "b", "c"},
                                           std::vector<std::string>{"-x", "a", "b"},
                                           std::vector<std::string>{"--colour", "a", "b"},
                                           std::vector<std::string>{"a", "b", "-o"},
                                           std::vector<std::string>{"-o", "", "a", "b"},
                                           std::vector<std::string>{"--quiet=yes", "a", "b"},
                                           std::vector<std::string>{"--backup", "a", "b"},
                                           std::vector<std::string>{"--line-ends=crlf", "a", "b"},
                                           std::vector<std::string>{"--encoding=latin1", "a", "b"},
                                           std::vector<std::string>{"--raw=yes", "a", "b"},
                                           std::vector<std::string>{"a", "b", "--line-ends"}));

TEST_F(Command, HelpAndVersion) {
    // Help and version go to standard output with status 0, unlike the usage text after an error.
    // Only the first line of the help is fixed here, and -h has to print exactly the same text.
    Outcome help = Qim({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: qim [-b] [-d] [-q] [-o RESULT] OLD NEW\n", 0), 0u);
    EXPECT_EQ(Qim({"-h"}).out, help.out);
    Outcome version = Qim({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version is joined to its neighbours by the preprocessor, so QIM_VERSION_TEXT has to be a
    // string literal.
    EXPECT_EQ(version.out, "qim " QIM_VERSION_TEXT "\n");
}

TEST_F(Command, DashDashEndsOptions) {
    dir.Write("-n.txt", kNew);
    // The test needs a name whose first character is a dash. A full path starts otherwise, so the
    // command is run from inside the folder with bare names.
    fs::current_path(dir.path());
    Outcome r = Qim({"-q", "--", "old.txt", "-n.txt"});
    // The process has to leave the folder before it is removed; Windows refuses to delete a
    // current directory.
    fs::current_path(fs::temp_directory_path());
    EXPECT_EQ(r.status, 1);
}

#ifndef _WIN32  // on Windows tests/windows runs qim.exe beside the Linux qim
// The program itself, as a user runs it: standard input is no terminal, so a question is
// answered Cancel. It runs in the given locale (by default one whose character set is UTF-8).
// as_user: as an ordinary user, which under root is qimuser (by setpriv).
Outcome RunProgram(const std::vector<std::string>& args, const qimtest::TempDir& dir,
                   const std::string& locale = "C.UTF-8", bool as_user = false) {
    // LC_ALL overrides LANG and the other LC_ variables, so the listing does not depend on the
    // locale of whoever runs the tests.
    std::string command = "LC_ALL=" + locale + " ";
    // Only root can and needs to change user; anyone else already is an ordinary user. Clearing
    // the groups keeps root's supplementary groups from granting access that the user would not
    // have.
    if (as_user && ::geteuid() == 0)
        command += "setpriv --reuid=qimuser --regid=qimuser --clear-groups ";
    command += QIM_PROGRAM;
    // Single quotes keep blanks, double quotes and wildcards from the shell. An argument must not
    // contain a single quote itself, as that would end the quoting.
    for (const auto& arg : args) command += " '" + arg + "'";
    // The file lies in the test's folder but is read and removed before returning, so callers that
    // look for leftovers do not see it. The shell opens it before the user is changed, hence with
    // the test's own rights.
    std::string err_name = dir.Name("stderr.txt");
    command += " </dev/null 2>'" + err_name + "'";
    Outcome r{};
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // Output is read to its end before the wait below. A program that filled the pipe while nobody
    // read it would otherwise block for good.
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.out.append(buffer, got);
    int wait = pclose(pipe);
    // pclose returns a wait status, not the exit code itself. A program ended by a signal has no
    // exit code and gives -1.
    r.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    r.err = qimtest::ReadFile(err_name);
    fs::remove(err_name);
    return r;
}

// The same run as the first Command test, now through the real main program and a real pipe, so
// both levels have to agree on the listing.
TEST(Program, WorkedExample) {
    qimtest::TempDir dir;
    std::string old_name = dir.Write("old.txt", kOld);
    std::string new_name = dir.Write("new.txt", kNew);
    Outcome r = RunProgram({"-o", dir.Name("result.txt"), old_name, new_name}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kConsoleListing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(qimtest::ReadFile(dir.Name("result.txt")), kResultListing);
}

// A box becomes text on standard error, with its caption and a colon in front. The read error that
// follows the missing file stands there without a caption.
TEST(Program, MessagesGoToStandardErrorAndQuestionsAreCancelled) {
    qimtest::TempDir dir;
    std::string old_name = dir.Write("old.txt", kOld);
    std::string new_name = dir.Write("new.txt", kNew);
    Outcome missing = RunProgram({old_name, dir.Name("gone.txt")}, dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "ファイルオープン: QIMW : ファイル(" + dir.Name("gone.txt") +
                               ")が見つかりません\nそのようなファイルはありません\n"
                               "新ファイル読み込みエラー\n");
    // A folder as the result cannot be created: the Retry/Cancel question gets Cancel.
    fs::create_directory(dir.Name("folder"));
    // With input from /dev/null nobody can choose Retry. If the question were not answered Cancel,
    // this call would not return.
    Outcome folder = RunProgram({"-o", dir.Name("folder"), old_name, new_name}, dir);
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.out, "");
    EXPECT_EQ(folder.err, "ファイル作成: QIMW : ファイル(" + dir.Name("folder") +
                              ")が作成出来ません\nフォルダです\n");
    EXPECT_TRUE(fs::is_directory(dir.Name("folder")));
}

// What reaches standard output: under a UTF-8 locale each line converted from its own file's
// encoding, under the C locale (or with --raw) the bytes as read.
TEST(Program, ListingIsShownInTheLocaleFromEachFilesEncoding) {
    qimtest::TempDir dir;
    const std::string cp932_old = qimtest::Cp932("表示\r\n旧い行\r\nｱｲｳ\r\n");
    const std::string cp932_new = qimtest::Cp932("表示\r\n新しい行\r\nｱｲｳ\r\n");
    const std::string utf8_old = "表示\n旧い行\nｱｲｳ\n";
    const std::string utf8_new = "表示\n新しい行\nｱｲｳ\n";
    const std::string shown = std::string("             1. > 表示\n!DL     2.      > 旧い行\n") +
                              "!AD          2. > 新しい行\n             3. > ｱｲｳ\n" + kRule;
    // The same listing in the bytes of code page 932.
    const std::string shown_cp932 = qimtest::Cp932(shown);
    // The first five cases vary the encoding of the files, the locale and --raw. In the C locale
    // and with --raw the bytes pass unchanged, so the UTF-8 pair still gives the same text there.
    // The last two name the wrong encoding on purpose, and their expected text is made by
    // misreading the correct listing in the same way.
    const struct {
        const char* name;
        std::string old_text, new_text, locale;
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {"shift-jis pair, UTF-8 locale", cp932_old, cp932_new, "C.UTF-8", {}, shown},
        {"UTF-8 pair, UTF-8 locale", utf8_old, utf8_new, "C.UTF-8", {}, shown},
        {"shift-jis pair, C locale", cp932_old, cp932_new, "C", {}, shown_cp932},
        {"UTF-8 pair, C locale", utf8_old, utf8_new, "C", {}, shown},
        {"shift-jis pair, raw", cp932_old, cp932_new, "C.UTF-8", {"--raw"}, shown_cp932},
        // Named outright, the encoding holds for both files, whatever they hold.
        {"UTF-8 pair shown as cp932",
         utf8_old,
         utf8_new,
         "C.UTF-8",
         {"--encoding=cp932"},
         win::Cp932ToUtf8(shown)},
        {"shift-jis pair shown as UTF-8",
         cp932_old,
         cp932_new,
         "C.UTF-8",
         {"--encoding", "utf-8"},
         win::DecodeToUtf8(shown_cp932, win::TextEncoding::kUtf8)},
    };
    for (const auto& c : cases) {
        std::string old_name = dir.Write("old.txt", c.old_text);
        std::string new_name = dir.Write("new.txt", c.new_text);
        std::vector<std::string> args = c.options;
        args.push_back(old_name);
        args.push_back(new_name);
        // The result option comes after the two names here, which shows that options are accepted
        // behind them as well.
        args.push_back("-o");
        args.push_back(dir.Name("result.txt"));
        Outcome r = RunProgram(args, dir, c.locale);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        // The result file holds the new file's bytes whatever is shown.
        EXPECT_NE(qimtest::ReadFile(dir.Name("result.txt")).find(c.new_text.substr(0, 4)),
                  std::string::npos)
            << c.name;
    }
    // Messages on standard error follow the locale too; under the C locale they go out as the
    // program holds them, in UTF-8 as the names in them are.
    Outcome missing = RunProgram({dir.Name("old.txt"), dir.Name("gone.txt")}, dir, "C");
    EXPECT_EQ(missing.err, "ファイルオープン: QIMW : ファイル(" + dir.Name("gone.txt") +
                               ")が見つかりません\nそのようなファイルはありません\n" +
                               "新ファイル読み込みエラー\n");
}

TEST(Program, LineEndModes) {
    qimtest::TempDir dir;
    const struct {
        const char* name;
        std::string old_text, new_text;
        std::string mode;  // empty: the default
        int status;
        std::vector<std::string> listing;
    } cases[] = {
        {"LF files by default",
         "a\nb\n",
         "a\nc\n",
         "",
         1,
         {"             1. > a", "!DL     2.      > b", "!AD          2. > c"}},
        {"LF files under auto",
         "a\nb\n",
         "a\nb\n",
         "auto",
         0,
         {"             1. > a", "             2. > b"}},
        {"LF files under cr",
         "a\nb\n",
         "a\nc\n",
         "cr",
         1,
         {"!DL     1.      > a\nb\n", "!AD          1. > a\nc\n"}},
        {"CR LF files under lf",
         "a\r\nb\r\n",
         "a\r\nb\r\n",
         "lf",
         0,
         {"             1. > a", "             2. > b"}},
        {"mixed file by default",
         "a\r\nb\nc\r\n",
         "a\r\nb\r\nc\r\n",
         "",
         0,
         {"             1. > a", "             2. > b", "             3. > c"}},
        {"mixed file under cr",
         "a\r\nb\nc\r\n",
         "a\r\nb\r\nc\r\n",
         "cr",
         1,
         {"             1. > a", "!DL     2.      > b\nc", "!AD          2. > b",
          "!AD          3. > c"}},
        {"mixed file under lf",
         "a\r\nb\nc\r\n",
         "a\r\nb\r\nc\r\n",
         "lf",
         0,
         {"             1. > a", "             2. > b", "             3. > c"}},
        {"LF file against CR LF file by default",
         "a\nb\n",
         "a\r\nb\r\n",
         "",
         0,
         {"             1. > a", "             2. > b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        // An empty mode leaves the option out altogether, so those cases test the default and not
        // an explicit value.
        if (!c.mode.empty()) args.push_back("--line-ends=" + c.mode);
        args.push_back(dir.Write("old.txt", c.old_text));
        args.push_back(dir.Write("new.txt", c.new_text));
        args.push_back("-o");
        args.push_back(dir.Name("result.txt"));
        Outcome r = RunProgram(args, dir);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, Joined(c.listing, "\n") + kRule) << c.name;
        // The result file keeps CR LF line ends.
        EXPECT_EQ(qimtest::ReadFile(dir.Name("result.txt")), Joined(c.listing, "\r\n")) << c.name;
    }
}

TEST(Program, EmptyFilesAreFilesWithoutLines) {
    qimtest::TempDir dir;
    std::string empty = dir.Write("empty.txt", "");
    std::string other = dir.Write("other.txt", "one\r\ntwo\r\n");
    std::string result = dir.Name("result.txt");
    // Against an empty file each line of the other counts as added, or as deleted when the order
    // is turned round, as in the next run.
    Outcome added = RunProgram({"-o", result, empty, other}, dir);
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.out, std::string("!AD          1. > one\n!AD          2. > two\n") + kRule);
    EXPECT_EQ(added.err, "");
    Outcome deleted = RunProgram({"-d", other, empty}, dir);
    EXPECT_EQ(deleted.status, 1);
    EXPECT_EQ(deleted.out, std::string("!DL     1.      > one\n!DL     2.      > two\n") + kRule);
    Outcome both = RunProgram({"-o", result, empty, empty}, dir);
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, kRule);
    EXPECT_EQ(both.err, "");
    // The first run left two lines in this file. Finding it present but empty shows that a run
    // without lines still replaces the result.
    EXPECT_TRUE(fs::exists(result));
    EXPECT_EQ(qimtest::ReadFile(result), "");
}

// The result is written only where "> RESULT" could write it, and left as "> RESULT" leaves it,
// run as an ordinary user: a file the user may not write is refused before anything is written,
// with the reason; a link is followed; other links, the permission bits and a file in a folder the
// user may not write in are kept; a failed run leaves the earlier result whole. No case leaves
// anything else in the folder.
TEST(Program, ResultIsWrittenWhereAndAsTheShellWouldWriteIt) {
    // The command succeeds only if the account exists. Without it, root could not step down to an
    // ordinary user, and the refusals would not occur.
    if (::geteuid() == 0 && std::system("id qimuser >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "running as root without the ordinary user qimuser";
    qimtest::TempDir dir;
    // The folder may belong to root while the command runs as another user, who needs write
    // permission here to create a result.
    fs::permissions(dir.path(), fs::perms::all);  // the ordinary user works in it
    const std::string old_name = dir.Write("old.txt", kOld);
    const std::string new_name = dir.Write("new.txt", kNew);
    fs::permissions(old_name, fs::perms::all);
    fs::permissions(new_name, fs::perms::all);
    // Blanks, double quotes and Japanese characters in one name. These quotes are inside the name
    // and so must be kept, unlike quotes around a whole name.
    const std::string result = dir.Name("結果 \"x\".txt");
    const std::string earlier = "earlier listing\r\n";
    const std::string refused = "ファイル作成: QIMW : ファイル(" + result + ")が作成出来ません\n";
    // The table is run row by row: arrange prepares the result, the command runs, then the
    // outcome, the contents and the optional check are compared. An empty err together with status
    // 2 means that the messages are not compared.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> args;  // before OLD NEW
        int status;
        std::string err;
        std::string content;  // of the result afterwards
        std::function<void()> check;
    };
    const std::string link = dir.Name("link.txt");
    const std::string second = dir.Name("second.txt");
    const std::string sub = dir.Name("locked");
    // The lambdas capture by reference, so the paths they use have to be defined above the table
    // and outlive the loop.
    const Case cases[] = {
        {"NewFile", [] {}, {"-q", "-o", result}, 1, "", kResultListing, nullptr},
        {"ReadOnlyFileIsRefused",
         [&] {
             dir.Write(fs::path(result).filename().string(), earlier);
             fs::permissions(
                 result, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         {"-q", "-o", result},
         2,
         refused + "アクセスが許可されていません\n",
         earlier,
         nullptr},
        {"PermissionsKept",
         [&] {
             dir.Write(fs::path(result).filename().string(), earlier);
             // Mode 0642, read for the group but write for others, is not one a umask would
             // normally produce. A result made anew would hardly have it by chance.
             fs::permissions(result, fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_write);
         },
         {"-q", "-o", result},
         1,
         "",
         kResultListing,
         [&] {
             EXPECT_EQ(fs::status(result).permissions(),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_write);
         }},
        {"LinkIsFollowed",
         [&] {
             dir.Write(fs::path(result).filename().string(), earlier);
             fs::permissions(result, fs::perms::all);
             // The target is a bare file name, which the system resolves from the link's own
             // folder.
             fs::create_symlink(fs::path(result).filename(), link);
         },
         {"-q", "-o", link},
         1,
         "",
         kResultListing,
         [&] {
             EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
             fs::remove(link);
         }},
        {"HardLinksKept",
         [&] {
             dir.Write(fs::path(result).filename().string(), earlier + earlier + earlier);
             fs::permissions(result, fs::perms::all);
             fs::create_hard_link(result, second);
         },
         {"-q", "-o", result},
         1,
         "",
         kResultListing,
         [&] {
             // Writing a new file and renaming it over the old one would leave the second name
             // with the earlier text and a count of 1. Two links and the new listing under both
             // names show that the existing file was written.
             EXPECT_EQ(fs::hard_link_count(result), 2u);
             EXPECT_EQ(qimtest::ReadFile(second), kResultListing);
             fs::remove(second);
         }},
        {"FailedRunKeepsTheEarlierResult",
         [&] {
             dir.Write(fs::path(result).filename().string(), earlier);
             fs::permissions(result, fs::perms::all);
         },
         {"-q", "-o", result, old_name, dir.Name("gone.txt")},
         2,
         "",
         earlier,
         nullptr},
        {"FailedRunKeepsAHardLinkedResult",
         [&] {
             dir.Write(fs::path(result).filename().string(), earlier);
             fs::permissions(result, fs::perms::all);
             fs::create_hard_link(result, second);
         },
         {"-q", "-o", result, old_name, dir.Name("gone.txt")},
         2,
         "",
         earlier,
         [&] { fs::remove(second); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::vector<std::string> args = c.args;
        // A row with just \"-q -o RESULT\" has three arguments and gets the sample files. A row
        // that names its own missing input already has five and is left as it is.
        if (args.size() < 5) {
            args.push_back(old_name);
            args.push_back(new_name);
        }
        Outcome r = RunProgram(args, dir, "C.UTF-8", true);
        EXPECT_EQ(r.status, c.status);
        // Successful rows need an empty standard error, and a row with status 2 compares it only
        // if it gives a text.
        if (c.status != 2 || !c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(qimtest::ReadFile(result), c.content);
        // Comes before the search for leftovers, because the checks also remove the link or second
        // name that their row created.
        if (c.check) c.check();
        std::vector<std::string> strays;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string leaf = entry.path().filename().string();
            if (entry.path() != fs::path(result) && leaf != "old.txt" && leaf != "new.txt")
                strays.push_back(leaf);
        }
        EXPECT_EQ(strays, std::vector<std::string>{});
        // Each row has to start without a result. The permissions are opened first because some
        // rows narrowed them.
        fs::permissions(result, fs::perms::all);
        fs::remove(result);
    }

    // A writable result in a folder the user may not write in is written in place.
    fs::create_directory(sub);
    const std::string inside = dir.Write("locked/out.txt", earlier);
    fs::permissions(inside, fs::perms::all);
    // Mode 0555 takes away the right to create or rename anything in the folder, while the file
    // inside stays writable. The listing can then only be written into the existing file.
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    Outcome r = RunProgram({"-q", "-o", inside, old_name, new_name}, dir, "C.UTF-8", true);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(qimtest::ReadFile(inside), kResultListing);
    // Writing in place leaves no second copy to fall back on, so a missing input has to be noticed
    // before the result is touched.
    Outcome missing =
        RunProgram({"-q", "-o", inside, old_name, dir.Name("gone.txt")}, dir, "C.UTF-8", true);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(qimtest::ReadFile(inside), kResultListing) << "untouched by a run that failed early";
    // Without write permission on the folder, an ordinary user could not remove the file in it
    // when the test cleans up.
    fs::permissions(sub, fs::perms::all);

    // The owner and group are kept where the user may set them: by root.
    if (::geteuid() != 0) return;
    // Only root gets this far, since changing a file's owner needs its rights. The check at the
    // top has already made sure that the account exists.
    const passwd* user = ::getpwnam("qimuser");
    ASSERT_NE(user, nullptr);
    const std::string owned = dir.Write("owned.txt", earlier);
    ASSERT_EQ(::chown(owned.c_str(), user->pw_uid, user->pw_gid), 0);
    ASSERT_EQ(::chmod(owned.c_str(), 0640), 0);
    // Runs as root this time, so a file created anew would belong to root. Finding qimuser's ids
    // and mode 0640 afterwards shows that they were kept or restored.
    EXPECT_EQ(RunProgram({"-q", "-o", owned, old_name, new_name}, dir).status, 1);
    struct stat st;
    ASSERT_EQ(::stat(owned.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user->pw_uid);
    EXPECT_EQ(st.st_gid, user->pw_gid);
    // The mask drops the file type from st_mode and keeps the permission and set-id bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(qimtest::ReadFile(owned), kResultListing);
}

// The null device is a file without lines, and a result it takes is written nowhere; a FIFO as
// the result gets the listing as the shell would write it.
TEST(Program, NullDeviceAndFifo) {
    qimtest::TempDir dir;
    const std::string file = dir.Write("file.txt", "one\r\ntwo\r\n");
    Outcome added = RunProgram({"-o", "/dev/null", "/dev/null", file}, dir);
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.out, std::string("!AD          1. > one\n!AD          2. > two\n") + kRule);
    EXPECT_EQ(added.err, "");
    Outcome removed = RunProgram({"-q", file, "/dev/null"}, dir);
    EXPECT_EQ(removed.status, 1);
    EXPECT_EQ(RunProgram({"-q", "/dev/null", "/dev/null"}, dir).status, 0);
    // Root may replace entries in /dev, so a result renamed into place would have turned the
    // device into an ordinary file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const std::string fifo = dir.Name("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string heard;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader has to
    // run in its own thread before the command starts. It gets the end of the data when the
    // command closes the FIFO.
    std::thread reader([&] { heard = qimtest::ReadFile(fifo); });
    Outcome piped = RunProgram({"-q", "-d", "-o", fifo, "/dev/null", file}, dir);
    // The text may be looked at only after the join; before that the reader thread could still be
    // writing it.
    reader.join();
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(heard, "!AD          1. > one\r\n!AD          2. > two\r\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(Program, BackupNameLeavesDottedFoldersAlone) {
    qimtest::TempDir dir;
    fs::create_directories(dir.Name("proj.v1/sub.d"));
    // The suffix is sought in the last part of the path only. \"a.b.c\" is cut at its first dot
    // and becomes \"a.BAK\", and \"MAKEFILE\" has no dot, so .BAK is appended. Cutting the whole
    // path at its first dot would break it at \"proj.v1\" or at the leading \"./\".
    const struct {
        std::string new_name, old_name;
    } cases[] = {
        {"proj.v1/sub.d/new.txt", "proj.v1/sub.d/new.BAK"},
        {"proj.v1/MAKEFILE", "proj.v1/MAKEFILE.BAK"},
        {"./proj.v1/a.b.c", "./proj.v1/a.BAK"},
    };
    for (const auto& c : cases) {
        dir.Write(c.new_name, "same\r\nnew\r\n");
        dir.Write(c.old_name, "same\r\nold\r\n");
    }
    fs::path was = fs::current_path();
    // The program inherits this folder, so the relative names reach it as they stand in the table.
    // The former folder is restored after the loop, before the temporary one is removed.
    fs::current_path(dir.path());
    for (const auto& c : cases) {
        Outcome r = RunProgram({"-d", "--backup", c.new_name}, dir);
        EXPECT_EQ(r.status, 1) << c.new_name << ": " << r.err;
        EXPECT_EQ(r.out, std::string("!DL     2.      > old\n!AD          2. > new\n") + kRule)
            << c.new_name;
    }
    fs::current_path(was);
}
#endif

}  // namespace

// --color: deleted lines red and added green, the characters changed from the line faced
// reversed; auto only on a terminal without NO_COLOR; the listing's bytes otherwise unchanged.
TEST_F(Command, ColourMarksLinesAndTheirChangedCharacters) {
    dir.Write("old.txt", "same\r\nold one\r\n\x95\x5C\x8E\xA6\r\n");
    dir.Write("new.txt", "same\r\nnew one\r\n\x95\x5C\x82\xA0\r\nmore\r\n");
    const std::string coloured =
        std::string(
            "             1. > same\n"
            "\x1b[31m!DL     2.      > \x1b[7mold\x1b[27m one\x1b[m\n"
            "\x1b[31m!DL     3.      > \x95\x5C\x1b[7m\x8E\xA6\x1b[27m\x1b[m\n"
            "\x1b[32m!AD          2. > \x1b[7mnew\x1b[27m one\x1b[m\n"
            "\x1b[32m!AD          3. > \x95\x5C\x1b[7m\x82\xA0\x1b[27m\x1b[m\n"
            "\x1b[32m!AD          4. > more\x1b[m\n") +
        kRule;
    // --raw keeps the bytes as read, so neither the expected text nor the comparison depends on
    // the locale.
    const Outcome plain = Qim({"--raw", old_name, new_name});
    EXPECT_EQ(Qim({"--raw", "--color=always", old_name, new_name}).out, coloured);
    EXPECT_EQ(Qim({"--raw", "--color=never", old_name, new_name}).out, plain.out);
    // Standard output here is no terminal.
    EXPECT_EQ(Qim({"--raw", "--color", old_name, new_name}).out, plain.out);
    // The last argument tells Run that standard output is a terminal, which a string stream could
    // not show by itself.
    auto on_terminal = [&](const std::vector<std::string>& args) {
        std::ostringstream out, err;
        qimcli::Run(args, backend, out, err, true);
        return out.str();
    };
    EXPECT_EQ(on_terminal({"--raw", "--color=auto", old_name, new_name}), coloured);
    {
        // The variable holds only within this block. It turns colour off for auto, while an
        // explicit always still wins.
        qimtest::ScopedEnv no_colour("NO_COLOR", "1");
        EXPECT_EQ(on_terminal({"--raw", "--color", old_name, new_name}), plain.out);
        EXPECT_EQ(on_terminal({"--raw", "--color=always", old_name, new_name}), coloured);
    }
    const Outcome wrong = Qim({"--color=sometimes", old_name, new_name});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--color takes never, always or auto"), std::string::npos);
}

// -y: two columns by display width, a Japanese character two columns wide, tabs as blanks; a
// changed pair marked '|', a line only in NEW '>', one only in OLD '<'; the rule stays below.
TEST_F(Command, SideBySideFacesTheLinesInColumnsOfTheWidthAsked) {
    // Two added lines stand against one deleted one. The old line has to be faced with the second
    // of them, which it resembles, so the first stands alone with '>'.
    dir.Write("old.txt", "第一行\n古い四行目です\n表\tタブ\ngone for good\nsame\n");
    dir.Write("new.txt", "第一行\n追加された行です\n新しい四行目です\n表\tタブ!\nsame\n");
    const Outcome r = Qim({"-y", "--width=60", old_name, new_name});
    EXPECT_EQ(r.status, 1);
    // At width 60 each text cell has 22 columns. Seven wide characters fill 14 of them and blanks
    // the rest, so the marks stay in one column. Tabs are counted from the start of the line's
    // text: one wide character takes 2 columns, and the tab adds 6 blanks to reach column 8.
    EXPECT_EQ(r.out, std::string("    1 第一行                       1 第一行\n"
                                 "                             >     2 追加された行です\n"
                                 "    2 古い四行目です         |     3 新しい四行目です\n"
                                 "    3 表      タブ           |     4 表      タブ!\n"
                                 "    4 gone for good          <\n"
                                 "    5 same                         5 same\n") +
                         kRule);
    // A cell too narrow for a wide character leaves it out for a blank.
    const Outcome narrow = Qim({"--side-by-side", "--width=21", old_name, new_name});
    // At width 21 a cell has 3 columns. One wide character takes two, the next would need a
    // fourth, so the third column stays blank and the mark keeps its place.
    EXPECT_NE(narrow.out.find("    2 古  |     3 新\n"), std::string::npos) << narrow.out;
    // Five columns do not even hold the line numbers and the mark, so the width is refused like
    // any other bad argument.
    EXPECT_EQ(Qim({"-y", "--width=5", old_name, new_name}).status, 2);
}
