// Whole comparison runs against listings kept as data files, one file per case, under
// tests/data/golden. A case file holds an optional "options:" line, then the sections
// "-- old --", "-- new --" and "-- listing --". Text is UTF-8 and is stored as code page 932.
// In the old and new sections every line ends in CR LF, unless the section is marked
// "-- old raw --", where the bytes are exactly those written. Every section takes the escapes
// \t \r \n \0 \z (Ctrl-Z) \s (a blank) \\ \xHH and \{N:text} (text N times). The listing is the
// expected result file, each line ending in CR LF; the console must show the same lines ending in
// LF, then the closing rule and an empty line. Lines starting with '#' are comments.
#include <algorithm>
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
    std::string old_text, new_text, listing, console;
};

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

std::vector<GoldenCase> AllCases() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(QIM_TEST_DATA_DIR) / "golden")) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<GoldenCase> cases;
    for (const auto& file : files) cases.push_back(Load(file));
    return cases;
}

class Golden : public enginetest::EngineTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(Golden, ListingMatches) {
    const GoldenCase& c = GetParam();
    std::string old_name = dir.Write("old.txt", c.old_text);
    std::string new_name = dir.Write("new.txt", c.new_text);
    std::string result_name = dir.Name("result.txt");
    PA_FLAG = c.differences_only ? 0 : 1;
    S_FLAG = c.compress_blanks ? 0 : 1;
    W_FLAG = 1;
    ASSERT_EQ(RunComparison(old_name.c_str(), new_name.c_str(), result_name.c_str(), 250), 0);
    EXPECT_TRUE(backend.Boxes().empty());
    EXPECT_EQ(qimtest::ReadFile(result_name), c.listing);
    EXPECT_EQ(backend.Console(), c.console);
    EXPECT_EQ(backend.ConsoleOpens(), 1);
    EXPECT_EQ(S_FLAG, 1) << "the report reads verbatim, and the run leaves the word so";
    EXPECT_EQ(qimtest::ReadFile(old_name), c.old_text);
    EXPECT_EQ(qimtest::ReadFile(new_name), c.new_text);
}

INSTANTIATE_TEST_SUITE_P(DataFiles, Golden, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
