// The qimw program as started from a shell, a file manager or over ssh: what it does before it
// opens a window, and what it does when it cannot open one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qimw.h"
#include "test_support.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs qimw under the given environment changes (an `env` argument list), killed after a time
// limit so that a program waiting for a window fails the test instead of hanging it.
Outcome Qimw(const std::string& environment, const std::vector<std::string>& args) {
    qimtest::TempDir dir;
    std::string command = "timeout 30 env " + environment + " '" QIMW_PROGRAM "'";
    for (const auto& arg : args) command += " '" + arg + "'";
    command += " </dev/null >'" + dir.Name("out") + "' 2>'" + dir.Name("err") + "'";
    int wait = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    r.out = qimtest::ReadFile(dir.Name("out"));
    r.err = qimtest::ReadFile(dir.Name("err"));
    return r;
}

const char* const kNoDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";

TEST(QimwProgram, HelpAndVersionNeedNoDisplay) {
    Outcome help = Qimw(kNoDisplay, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: qimw [--run] [OLD [NEW [RESULT]]]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    Outcome version = Qimw(kNoDisplay, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "qimw " QIM_VERSION_TEXT "\n");
}

struct DisplayCase {
    const char* name;
    const char* environment;
    const char* says;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class WithoutDisplay : public ::testing::TestWithParam<DisplayCase> {};

// One line on standard error and status 1, never Qt's abort.
TEST_P(WithoutDisplay, SaysSoInOneLineAndExits1) {
    Outcome r = Qimw(GetParam().environment, {"old.txt", "new.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("qimw: cannot open a window: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithoutDisplay,
    ::testing::Values(DisplayCase{"NothingSet", kNoDisplay, "no display"},
                      DisplayCase{"X11PlatformWithoutDisplay",
                                  "-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb",
                                  "DISPLAY is not set"},
                      DisplayCase{"DisplayThatIsNotThere",
                                  "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711",
                                  "the display :4711 cannot be reached"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QimwProgram, BadCommandLinesGetUsageAndStatus2) {
    const std::vector<std::vector<std::string>> cases = {
        {"-x"}, {"--runn"}, {"a", "b", "c", "d"}, {""}, {"/" + std::string(qimw::kNameMax, 'n')}};
    for (const auto& args : cases) {
        Outcome r = Qimw(kNoDisplay, args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("qimw: ", 0), 0u) << r.err;
    }
}

}  // namespace
