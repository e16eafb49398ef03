// Whole comparison runs against listings kept as data files, one file per case, under
// tests/data/golden. A case file holds an optional "options:" line, then the sections
// "-- old --", "-- new --" and "-- listing --". The options are compress-blanks,
// differences-only and line-ends=MODES, the line-end modes (auto, cr, lf, joined by ',') under
// each of which the listing must come out. Without line-ends a case runs under cr and under auto,
// which must list it alike. Text is UTF-8 and is stored as code page 932.
// In the old and new sections every line ends in CR LF, unless the section is marked
// "-- old raw --", where the bytes are exactly those written. Every section takes the escapes
// \t \r \n \0 \z (Ctrl-Z) \s (a blank) \\ \xHH and \{N:text} (text N times). The listing is the
// expected result file, each line ending in CR LF; the console must show the same lines ending in
// LF, then the closing rule and an empty line. Lines starting with '#' are comments.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_test_support.h"

namespace {

namespace fs = std::filesystem;

const char kRule[] =
    "-----------------------------------------------------------------------------QIM\n\n";

// Decodes one line of a case file into code page 932 bytes.
std::string Decode(const std::string& text) {
    std::string out;
    std::string literal;
    auto flush = [&] {
        out += qimtest::Cp932(literal);
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            literal += text[i];
            continue;
        }
        flush();
        char e = text[++i];
        switch (e) {
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case '0':
                out += '\0';
                break;
            case 'z':
                out += '\x1a';
                break;
            case 's':
                out += ' ';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x':
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
                break;
            case '{': {
                auto colon = text.find(':', i);
                auto close = text.find('}', colon);
                int times = std::stoi(text.substr(i + 1, colon - i - 1));
                std::string piece = qimtest::Cp932(text.substr(colon + 1, close - colon - 1));
                for (int k = 0; k < times; ++k) out += piece;
                i = close;
                break;
            }
            default:
                ADD_FAILURE() << "unknown escape \\" << e;
                break;
        }
    }
    flush();
    return out;
}

struct GoldenCase {
    std::string name;
    bool compress_blanks = false;
    bool differences_only = false;
    std::vector<LineEndMode> modes;
    LineEndMode mode = LineEndMode::kCr;  // the one this instance runs under
    std::string old_text, new_text, listing, console;
};

const std::pair<const char*, LineEndMode> kModes[] = {
    {"auto", LineEndMode::kAuto}, {"cr", LineEndMode::kCr}, {"lf", LineEndMode::kLf}};

const char* ModeName(LineEndMode mode) {
    for (const auto& [name, m] : kModes)
        if (m == mode) return name;
    return "?";
}

std::vector<LineEndMode> ParseModes(const std::string& list, const fs::path& file) {
    std::vector<LineEndMode> modes;
    std::stringstream in(list);
    for (std::string word; std::getline(in, word, ',');) {
        bool known = false;
        for (const auto& [name, m] : kModes) {
            if (word == name) {
                modes.push_back(m);
                known = true;
            }
        }
        if (!known) ADD_FAILURE() << file << ": unknown line-end mode " << word;
    }
    return modes;
}

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

GoldenCase Load(const fs::path& file) {
    GoldenCase c;
    c.name = file.stem().string();
    std::ifstream in(file);
    std::string line;
    std::string* section = nullptr;
    bool raw = false;
    bool listing = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        if (line.rfind("options:", 0) == 0) {
            c.compress_blanks = line.find("compress-blanks") != std::string::npos;
            c.differences_only = line.find("differences-only") != std::string::npos;
            if (auto at = line.find("line-ends="); at != std::string::npos) {
                at += std::strlen("line-ends=");
                c.modes = ParseModes(line.substr(at, line.find(' ', at) - at), file);
            }
            continue;
        }
        if (line.rfind("-- ", 0) == 0) {
            raw = line.find(" raw ") != std::string::npos;
            listing = line.find("listing") != std::string::npos;
            if (line.find("old") != std::string::npos) {
                section = &c.old_text;
            } else if (line.find("new") != std::string::npos) {
                section = &c.new_text;
            } else if (listing) {
                section = &c.listing;
            } else {
                ADD_FAILURE() << file << ": unknown section " << line;
            }
            continue;
        }
        if (section == nullptr) continue;
        std::string bytes = Decode(line);
        *section += raw ? bytes : bytes + "\r\n";
        if (listing) c.console += bytes + "\n";
    }
    c.console += kRule;
    return c;
}

std::vector<fs::path> CaseFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(QIM_TEST_DATA_DIR) / "golden", ec)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// One instance per case and line-end mode; a case without modes of its own is named as its file.
std::vector<GoldenCase> AllCases() {
    std::vector<GoldenCase> cases;
    for (const auto& file : CaseFiles()) {
        GoldenCase c = Load(file);
        if (c.modes.empty()) {
            cases.push_back(c);
            c.mode = LineEndMode::kAuto;
            c.name += "-auto";
            cases.push_back(c);
            continue;
        }
        for (LineEndMode mode : c.modes) {
            GoldenCase m = c;
            m.mode = mode;
            m.name += std::string("-") + ModeName(mode);
            cases.push_back(m);
        }
    }
    return cases;
}

TEST(GoldenData, CaseFilesAreFound) {
    // An empty or missing folder would leave the listings untested without a word.
    EXPECT_GE(CaseFiles().size(), 10u) << QIM_TEST_DATA_DIR "/golden";
}

class Golden : public enginetest::EngineTest, public ::testing::WithParamInterface<GoldenCase> {
  protected:
    // Writes the case's two files and sets the options and the line-end mode it names.
    void SetUpCase(const GoldenCase& c) {
        old_name = dir.Write("old.txt", c.old_text);
        new_name = dir.Write("new.txt", c.new_text);
        result_name = dir.Name("result.txt");
        PA_FLAG = c.differences_only ? 0 : 1;
        S_FLAG = c.compress_blanks ? 0 : 1;
        W_FLAG = 1;
        RunSettings settings;
        settings.line_ends = c.mode;
        SetRunSettings(settings);
    }
    int16_t Run() {
        int16_t run = RunComparison(old_name.c_str(), new_name.c_str(), result_name.c_str(), 250);
        SetRunSettings(RunSettings{});
        return run;
    }

    std::string old_name, new_name, result_name;
};

TEST_P(Golden, ListingMatches) {
    const GoldenCase& c = GetParam();
    SetUpCase(c);
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(backend.Boxes().empty());
    EXPECT_EQ(qimtest::ReadFile(result_name), c.listing);
    EXPECT_EQ(backend.Console(), c.console);
    EXPECT_EQ(backend.ConsoleOpens(), 1);
    EXPECT_EQ(S_FLAG, 1) << "the report reads verbatim, and the run leaves the word so";
    EXPECT_EQ(qimtest::ReadFile(old_name), c.old_text);
    EXPECT_EQ(qimtest::ReadFile(new_name), c.new_text);
}

// A backend over the host's own Env, as users run: the engine then cuts the lines of a file where
// its bytes stand in memory instead of reading them into a window, and must list the same.
class PlainBackend final : public win::Backend {
  public:
    int MessageBox(win::HWND, win::LPCSTR text, win::LPCSTR, win::UINT) override {
        boxes.emplace_back(text);
        return win::IDCANCEL;
    }
    void ConsoleWrite(std::string_view text, win::TextEncoding) override { console.append(text); }
    std::vector<std::string> boxes;
    std::string console;
};

TEST_P(Golden, ListingMatchesWithLinesCutInPlace) {
    const GoldenCase& c = GetParam();
    SetUpCase(c);
    PlainBackend plain;
    int16_t run;
    {
        win::ScopedBackend scope(&plain);
        win::ScopedEnv host(&win::HostEnv());
        run = Run();
    }
    ASSERT_EQ(run, 0);
    EXPECT_TRUE(plain.boxes.empty());
    EXPECT_EQ(qimtest::ReadFile(result_name), c.listing);
    EXPECT_EQ(plain.console, c.console);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, Golden, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
