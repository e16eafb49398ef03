// The qim command: arguments, exit statuses, standard output and the result file.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "engine.h"
#include "qim_cli.h"
#include "qimmem_testing.h"
#include "test_support.h"
#include "win/diag.h"

namespace {

namespace fs = std::filesystem;
using win::scripted::Fault;

const char kRule[] =
    "-----------------------------------------------------------------------------QIM\n\n";
const std::string kOld = "red\r\ngreen\r\nblue\r\ngrey\r\n";
const std::string kNew = "red\r\npink\r\nblue\r\ngrey\r\ngold\r\n";
const std::string kListingLines[] = {
    "             1. > red",  "!DL     2.      > green", "!AD          2. > pink",
    "             3. > blue", "             4. > grey",  "!AD          5. > gold",
};

std::string Joined(const std::vector<std::string>& lines, const char* end) {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

const std::string kResultListing =
    Joined({std::begin(kListingLines), std::end(kListingLines)}, "\r\n");
const std::string kConsoleListing =
    Joined({std::begin(kListingLines), std::end(kListingLines)}, "\n") + kRule;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class Command : public qimtest::ScriptedTest {
  protected:
    void SetUp() override {
        old_name = dir.Write("old.txt", kOld);
        new_name = dir.Write("new.txt", kNew);
        result_name = dir.Name("result.txt");
    }
    void TearDown() override {
        EXPECT_EQ(win::diag::OpenFileCount(), 0);
        EXPECT_EQ(win::CurrentBackend().GetActiveWindow(), backend.active_window)
            << "the command put the backend it found back";
        qimtest::ScriptedTest::TearDown();
    }
    Outcome Qim(const std::vector<std::string>& args) {
        std::ostringstream out, err;
        int status = qimcli::Run(args, backend, out, err);
        return {status, out.str(), err.str()};
    }
    // Everything in the folder but the two inputs and the result: leftovers of a run.
    std::vector<std::string> Strays() const {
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

TEST_F(Command, ListsToStandardOutputAndResultFile) {
    Outcome r = Qim({"-o", result_name, old_name, new_name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kConsoleListing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(qimtest::ReadFile(result_name), kResultListing);
    EXPECT_TRUE(Strays().empty());
}

struct StatusCase {
    const char* name;
    std::vector<std::string> options;
    std::string old_text, new_text;
    int status;
    std::string out;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class Statuses : public Command, public ::testing::WithParamInterface<StatusCase> {};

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
    backend.ShortWrites(Fault::Nth(3));
    backend.QueueAnswer(win::IDCANCEL);
    Outcome r = Qim({"-o", result_name, old_name, new_name});
    EXPECT_EQ(r.status, 2) << "a failure message was shown";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(qimtest::ReadFile(result_name), "earlier listing\r\n");
    EXPECT_TRUE(Strays().empty());
}

TEST_F(Command, ResultReplacesAnEarlierFileAndKeepsItsPermissions) {
    dir.Write("result.txt", "earlier listing\r\n");
    fs::permissions(result_name, fs::perms::owner_read | fs::perms::owner_write);
    std::string link = dir.Name("link.txt");
    fs::create_symlink(result_name, link);
    Outcome r = Qim({"-q", "-o", link, old_name, new_name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(qimtest::ReadFile(result_name), kResultListing) << "written where the link points";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(result_name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(link);
    EXPECT_TRUE(Strays().empty());
}

TEST_F(Command, ResultNamingAnInputIsRefused) {
    Outcome r = Qim({"-o", dir.path().string() + "/./old.txt", old_name, new_name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(backend.Boxes()[0].CaptionUtf8(), "ファイル作成");
    EXPECT_EQ(qimtest::ReadFile(old_name), kOld);
    EXPECT_TRUE(Strays().empty());
}

TEST_F(Command, ResultInAMissingFolderIsReportedUnderItsOwnName) {
    std::string result = dir.Name("no/such/out.txt");
    backend.QueueAnswer(win::IDCANCEL);
    Outcome r = Qim({"-o", result, old_name, new_name});
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(backend.Boxes().size(), 1u);
    EXPECT_EQ(backend.Boxes()[0].TextUtf8(), "QIMW : ファイル(" + result + ")が作成出来ません");
    EXPECT_FALSE(fs::exists(dir.Name("no")));
}

TEST_F(Command, NameWithoutCodePage932FormIsRefused) {
    std::string name = dir.Write("emoji-\xF0\x9F\x98\x80.txt", "x\r\n");
    Outcome r = Qim({old_name, name});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot be written in code page 932"), std::string::npos) << r.err;
    EXPECT_TRUE(backend.Boxes().empty());
}

TEST_F(Command, JapaneseNamesAreConverted) {
    std::string name = dir.Write("新ファイル.txt", kNew);
    Outcome r = Qim({"-q", old_name, name});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(backend.Boxes().empty());
}

class BadArguments : public Command,
                     public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(BadArguments, GetUsageAndStatus2) {
    Outcome r = Qim(GetParam());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qim: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: qim"), std::string::npos) << r.err;
    EXPECT_TRUE(backend.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BadArguments,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"a"},
                                           std::vector<std::string>{"a", "b", "c"},
                                           std::vector<std::string>{"-x", "a", "b"},
                                           std::vector<std::string>{"--colour", "a", "b"},
                                           std::vector<std::string>{"a", "b", "-o"},
                                           std::vector<std::string>{"-o", "", "a", "b"},
                                           std::vector<std::string>{"--quiet=yes", "a", "b"},
                                           std::vector<std::string>{"--backup", "a", "b"}));

TEST_F(Command, HelpAndVersion) {
    Outcome help = Qim({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: qim [-b] [-d] [-q] [-o RESULT] OLD NEW\n", 0), 0u);
    EXPECT_EQ(Qim({"-h"}).out, help.out);
    Outcome version = Qim({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "qim " QIM_VERSION_TEXT "\n");
}

TEST_F(Command, DashDashEndsOptions) {
    dir.Write("-n.txt", kNew);
    fs::current_path(dir.path());
    Outcome r = Qim({"-q", "--", "old.txt", "-n.txt"});
    fs::current_path(fs::temp_directory_path());
    EXPECT_EQ(r.status, 1);
}

// The program itself, as a user runs it: standard input is no terminal, so a question is
// answered Cancel.
Outcome RunProgram(const std::vector<std::string>& args, const qimtest::TempDir& dir) {
    // The messages are read as UTF-8, whatever locale the suite runs in.
    std::string command = "LC_ALL=C.UTF-8 " QIM_PROGRAM;
    for (const auto& arg : args) command += " '" + arg + "'";
    std::string err_name = dir.Name("stderr.txt");
    command += " </dev/null 2>'" + err_name + "'";
    Outcome r{};
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.out.append(buffer, got);
    int wait = pclose(pipe);
    r.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    r.err = qimtest::ReadFile(err_name);
    fs::remove(err_name);
    return r;
}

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

TEST(Program, MessagesGoToStandardErrorAndQuestionsAreCancelled) {
    qimtest::TempDir dir;
    std::string old_name = dir.Write("old.txt", kOld);
    std::string new_name = dir.Write("new.txt", kNew);
    Outcome missing = RunProgram({old_name, dir.Name("gone.txt")}, dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "ファイルオープン: QIMW : ファイル(" + dir.Name("gone.txt") +
                               ")が見つかりません\n新ファイル読み込みエラー\n");
    // A folder as the result cannot be created: the Retry/Cancel question gets Cancel.
    fs::create_directory(dir.Name("folder"));
    Outcome folder = RunProgram({"-o", dir.Name("folder"), old_name, new_name}, dir);
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.out, "");
    EXPECT_EQ(folder.err,
              "ファイル作成: QIMW : ファイル(" + dir.Name("folder") + ")が作成出来ません\n");
    EXPECT_TRUE(fs::is_directory(dir.Name("folder")));
}

}  // namespace
