// The qim command.
#include "qim_cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "engine.h"
#include "win/listing.h"
#include "win/text.h"
#include "win/win.h"

namespace qimcli {
namespace {

constexpr const char* kUsage =
    "usage: qim [-b] [-d] [-q] [-o RESULT] OLD NEW\n"
    "       qim [-b] [-d] [-q] [-o RESULT] --backup NEW\n";

constexpr const char* kHelp =
    "Compares two text files line by line and lists every line as deleted (!DL), added (!AD)\n"
    "or unchanged.\n"
    "\n"
    "  -b, --compress-blanks    compare with leading blanks dropped and runs of blanks and\n"
    "                           tabs taken as one blank\n"
    "  -d, --differences-only   list deleted and added lines only\n"
    "  -q, --quiet              print no listing on standard output\n"
    "  -o, --output RESULT      write the listing (CR LF line ends) to the file RESULT\n"
    "      --backup             compare NEW with its backup: the old name is NEW with\n"
    "                           everything from the first '.' of its last part replaced\n"
    "                           by \".BAK\" (\".BAK\" appended when that part has no '.')\n"
    "      --line-ends=MODE     where lines end: auto (the default) ends them at CR LF, at\n"
    "                           a lone CR and at a lone LF alike, in every file; lf is\n"
    "                           the same; cr ends them at CR alone, a lone LF being text\n"
    "      --encoding=ENC       show the lines of both files as ENC: auto (the default,\n"
    "                           each file as it is found), cp932 or utf-8\n"
    "      --raw                print the listing's bytes as read, unconverted\n"
    "      --color[=WHEN]       colour the listing: never (the default), always, or auto\n"
    "                           (the default of --color alone: only when standard output\n"
    "                           is a terminal and NO_COLOR is not set); deleted lines red,\n"
    "                           added lines green, their changed characters reversed\n"
    "  -y, --side-by-side       show the listing in two columns, the old file's lines\n"
    "                           facing the new file's, as wide as the terminal (or\n"
    "                           COLUMNS, or 130 columns); '|' marks a changed line, '<'\n"
    "                           one only in OLD, '>' one only in NEW\n"
    "      --width=N            the width of the side-by-side listing\n"
    "  -h, --help               show this help\n"
    "      --version            show the version\n"
    "\n"
    "A line ends at CR LF, a lone CR or a lone LF (at CR alone with --line-ends=cr), at\n"
    "Ctrl-Z or NUL, or after 249 bytes: a longer line is cut and its rest is the next line.\n"
    "Lines are compared byte for byte. An empty file, or /dev/null, is a file without lines.\n"
    "\n"
    "The listing on standard output shows each line in its file's encoding, converted to the\n"
    "locale's character set (U+FFFD for what does not convert; under the C locale the bytes\n"
    "go out as read). A file is UTF-8 when it is valid UTF-8 with at least one non-ASCII\n"
    "character or begins with a byte-order mark, otherwise code page 932 (Shift-JIS). The\n"
    "result file keeps the files' bytes. File names are taken as the system gives them.\n"
    "\n"
    "A name in double quotes, as a file manager copies it (\"/path/to file.txt\"), stands\n"
    "without them.\n"
    "\n"
    "Limits: OLD may have 16379 lines, NEW 16380. The dialog program, qimw, takes file names\n"
    "of up to 4095 bytes (259 UTF-16 units on Windows); qim takes any name the system takes.\n"
    "\n"
    "Exit status: 0 when every line is paired, 1 when some line is deleted or added, 2 on\n"
    "trouble.\n";

struct Options {
    bool compress_blanks = false;
    bool differences_only = false;
    bool quiet = false;
    bool backup = false;
    bool raw = false;
    bool side_by_side = false;
    int width = 0;  // 0: the terminal's
    enum class Colour { kNever, kAlways, kAuto } colour = Colour::kNever;
    LineEndMode line_ends = LineEndMode::kAuto;
    std::optional<win::TextEncoding> encoding;
    std::optional<std::string> result;
    std::vector<std::string> files;
};

// How many columns a terminal gives the character c: two for the wide and fullwidth characters
// of East Asian scripts, none for combining marks, one for the rest.
int ColumnsOf(char32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || c == 0x200B || (c >= 0x3099 && c <= 0x309A)) return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The UTF-8 text cut or padded with blanks to exactly columns columns of a terminal: tabs become
// blanks to the next multiple of eight from column origin, where the file's text begins, control
// characters a blank, and a wide character that would not fit whole is left out for a blank.
std::string FitColumns(const std::string& utf8, int columns, int origin) {
    std::string out;
    int used = 0;
    std::size_t i = 0;
    while (i < utf8.size() && used < columns) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        size = std::min(size, utf8.size() - i);
        char32_t c = size == 1 ? lead : lead & (0x3F >> (size - 1));
        for (std::size_t k = 1; k < size; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (c == '\t') {
            const int to = std::min(columns, origin + ((used - origin) / 8 + 1) * 8);
            out.append(static_cast<std::size_t>(to - used), ' ');
            used = to;
        } else if (c < 0x20 || c == 0x7F) {
            out += ' ';
            ++used;
        } else {
            const int wide = ColumnsOf(c);
            if (used + wide > columns) break;
            out.append(utf8, i, size);
            used += wide;
        }
        i += size;
    }
    out.append(static_cast<std::size_t>(columns - used), ' ');
    return out;
}

// Passes every platform call through to the backend underneath, collecting the console instead
// of showing it.
class CommandBackend final : public win::Backend {
  public:
    explicit CommandBackend(win::Backend& inner) : inner_(inner) {}

    int MessageBox(win::HWND owner, win::LPCSTR text, win::LPCSTR caption,
                   win::UINT type) override {
        return inner_.MessageBox(owner, text, caption, type);
    }
    win::HWND GetActiveWindow() override { return inner_.GetActiveWindow(); }
    win::HWND GetFocus() override { return inner_.GetFocus(); }
    win::HWND SetFocus(win::HWND wnd) override { return inner_.SetFocus(wnd); }
    void ConsoleOpen() override {}
    // With colour the report hands over each run, which the listing is then coloured from.
    void KeepRuns(bool keep) { keep_runs_ = keep; }
    win::ListingRun* ConsoleRunBegin(std::string_view old_name,
                                     std::string_view new_name) override {
        if (!keep_runs_) return nullptr;
        runs_.push_back(
            {std::make_unique<win::ListingRun>(std::string(old_name), std::string(new_name)),
             pieces_.size()});
        in_run_ = true;
        return runs_.back().run.get();
    }
    void ConsoleRunEnd() override { in_run_ = false; }
    // Every piece goes into one string, its end and encoding noted beside it: one line of the
    // listing is one piece, and a string of its own for each would cost an allocation a line.
    // A run's lines are not kept twice: they are shown from the run.
    void ConsoleWrite(std::string_view text, win::TextEncoding encoding) override {
        if (in_run_) return;
        console_.append(text);
        pieces_.push_back({console_.size(), encoding});
    }

    // The listing for standard output: each piece in the locale's character set, or as it was
    // written when raw.
    // width: the side-by-side listing's width, 0 for the unified one.
    std::string Listing(bool raw, int width = 0) const {
        if (raw && runs_.empty()) return console_;
        std::string text;
        std::size_t from = 0;
        auto run = runs_.begin();
        for (std::size_t p = 0; p <= pieces_.size(); ++p) {
            // A run stands where its lines were written.
            for (; run != runs_.end() && run->at_piece == p; ++run) {
                if (width > 0) {
                    text += SideBySide(*run->run, width);
                } else {
                    AppendColoured(*run->run, raw, text);
                }
            }
            if (p == pieces_.size()) break;
            const std::string_view piece =
                std::string_view(console_).substr(from, pieces_[p].end - from);
            text += raw ? std::string(piece) : win::ToLocaleText(piece, pieces_[p].encoding);
            from = pieces_[p].end;
        }
        return text;
    }

  private:
    // The run in two columns of the terminal's width, in the locale's character set: the old
    // file's lines on the left, the new file's on the right, each with its number; a line that
    // faces nothing faces blanks.
    static std::string SideBySide(const win::ListingRun& run, int width) {
        const int column = std::max(8, (width - 3) / 2);
        std::string rows;
        auto side = [&](std::ptrdiff_t index, bool left) {
            std::string cell;
            if (index >= 0) {
                const win::ListedLine& line = run[static_cast<std::size_t>(index)];
                char number[16];
                std::snprintf(number, sizeof number, "%5d ", left ? line.old_line : line.new_line);
                cell = number + win::DecodeToUtf8(run.Text(line), line.encoding);
            }
            return FitColumns(cell, column, 6);
        };
        for (const win::SideBySideRow& row : win::SideBySideRows(run)) {
            const char* mark = row.left == row.right ? "   "
                               : row.left < 0        ? " > "
                               : row.right < 0       ? " < "
                                                     : " | ";
            std::string right = side(row.right, false);
            // No blanks at the end of a row.
            while (!right.empty() && right.back() == ' ') right.pop_back();
            std::string line = side(row.left, true) + mark + right;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            rows += line + "\n";
        }
        return win::ToLocaleText(rows, win::TextEncoding::kUtf8);
    }

    // The run's lines as the listing has them, deleted ones red and added ones green, the
    // characters changed from the line they face reversed; lines of one encoding converted
    // together.
    static void AppendColoured(const win::ListingRun& run, bool raw, std::string& text) {
        std::string group;
        win::TextEncoding encoding = win::TextEncoding::kCp932;
        auto show = [&] {
            text += raw ? group : win::ToLocaleText(group, encoding);
            group.clear();
        };
        // Lines go on in pieces of about this many bytes, so that no second copy of the whole
        // listing is made on the way.
        constexpr std::size_t kPiece = 64 * 1024;
        group.reserve(kPiece + 1024);
        for (std::size_t i = 0; i < run.Size(); ++i) {
            const win::ListedLine& line = run[i];
            if (line.encoding != encoding) {
                show();
                encoding = line.encoding;
            }
            if (line.kind == win::LineKind::kUnchanged) {
                // Unchanged lines in a row go as they were listed, at once.
                std::size_t end = i + 1;
                while (end < run.Size() && run[end].kind == win::LineKind::kUnchanged &&
                       run[end].encoding == encoding)
                    ++end;
                const std::string_view listed = run.Listed(i, end);
                i = end - 1;
                if (listed.size() < kPiece) {
                    group.append(listed);
                    if (group.size() >= kPiece) show();
                } else {
                    show();
                    text += raw ? std::string(listed) : win::ToLocaleText(listed, encoding);
                }
                continue;
            }
            const win::ChangedSpans& changed = run.Changes(i);
            const auto& marks =
                line.kind == win::LineKind::kDeleted ? changed.old_spans : changed.new_spans;
            group += line.kind == win::LineKind::kDeleted ? "\x1b[31m" : "\x1b[32m";
            const std::string_view listed = run.Line(line);
            const std::string_view body = run.Text(line);
            group.append(listed.substr(0, line.text_at));
            std::size_t at = 0;
            for (const win::ByteSpan& span : marks) {
                group.append(body.substr(at, span.begin - at)).append("\x1b[7m");
                group.append(body.substr(span.begin, span.end - span.begin)).append("\x1b[27m");
                at = span.end;
            }
            group.append(body.substr(at)).append("\x1b[m\n");
            if (group.size() >= kPiece) show();
        }
        show();
    }

    struct Piece {
        std::size_t end;  // in console_
        win::TextEncoding encoding;
    };
    struct KeptRun {
        std::unique_ptr<win::ListingRun> run;
        std::size_t at_piece;  // its lines come before this piece
    };
    win::Backend& inner_;
    std::string console_;
    std::vector<Piece> pieces_;
    bool keep_runs_ = false;
    bool in_run_ = false;
    std::vector<KeptRun> runs_;
};

// qim's own messages, in the locale's character set.
void Say(std::ostream& err, const std::string& utf8) {
    err << win::ToLocaleText(utf8, win::TextEncoding::kUtf8);
}

int Usage(std::ostream& err, const std::string& problem) {
    Say(err, "qim: " + problem + "\n" + kUsage + "Try 'qim --help' for more.\n");
    return 2;
}

std::optional<LineEndMode> LineEndModeNamed(const std::string& name) {
    if (name == "auto") return LineEndMode::kAuto;
    if (name == "cr") return LineEndMode::kCr;
    if (name == "lf") return LineEndMode::kLf;
    return std::nullopt;
}

// The encoding named, or none for auto; false when the name is none of them.
bool EncodingNamed(const std::string& name, std::optional<win::TextEncoding>& encoding) {
    if (name == "auto") {
        encoding.reset();
    } else if (name == "cp932" || name == "shift-jis" || name == "sjis") {
        encoding = win::TextEncoding::kCp932;
    } else if (name == "utf-8" || name == "utf8") {
        encoding = win::TextEncoding::kUtf8;
    } else {
        return false;
    }
    return true;
}

// The option parsers give back nothing to go on, or the exit status to end with.
using Status = std::optional<int>;

int Help(std::ostream& out) {
    out << kUsage << "\n" << kHelp;
    return 0;
}

// The colour's WHEN; false for a word that is none of them.
bool ColourNamed(const std::string& name, Options::Colour& colour) {
    if (name == "never" || name == "none" || name == "no") {
        colour = Options::Colour::kNever;
    } else if (name == "always" || name == "yes" || name == "force") {
        colour = Options::Colour::kAlways;
    } else if (name == "auto" || name == "tty" || name == "if-tty") {
        colour = Options::Colour::kAuto;
    } else {
        return false;
    }
    return true;
}

bool TakesValue(const std::string& name) {
    return name == "output" || name == "line-ends" || name == "encoding" || name == "width";
}

Status SetValueOption(const std::string& name, const std::string& value, Options& options,
                      std::ostream& err) {
    if (name == "output") {
        options.result = UnquotedName(value);
    } else if (name == "line-ends") {
        auto mode = LineEndModeNamed(value);
        if (!mode) return Usage(err, "--line-ends takes auto, cr or lf");
        options.line_ends = *mode;
    } else if (name == "width") {
        char* end = nullptr;
        const long width = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || width < 20 || width > 10000)
            return Usage(err, "--width takes a number of columns from 20 to 10000");
        options.width = static_cast<int>(width);
    } else if (!EncodingNamed(value, options.encoding)) {
        return Usage(err, "--encoding takes auto, cp932 or utf-8");
    }
    return std::nullopt;
}

// The switch a flag option of that long name sets, or null.
bool* LongFlag(const std::string& name, Options& options) {
    if (name == "compress-blanks") return &options.compress_blanks;
    if (name == "differences-only") return &options.differences_only;
    if (name == "quiet") return &options.quiet;
    if (name == "backup") return &options.backup;
    if (name == "raw") return &options.raw;
    if (name == "side-by-side") return &options.side_by_side;
    return nullptr;
}

// args[i] is "--NAME" or "--NAME=VALUE"; a value may also be the next argument, and then i
// moves past it.
Status ParseLongOption(const std::vector<std::string>& args, std::size_t& i, Options& options,
                       std::ostream& out, std::ostream& err) {
    std::string name = args[i].substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
    }
    // --color takes its word only after "=", as diff and git have it.
    if (name == "color") {
        if (!value) {
            options.colour = Options::Colour::kAuto;
        } else if (!ColourNamed(*value, options.colour)) {
            return Usage(err, "--color takes never, always or auto");
        }
        return std::nullopt;
    }
    if (TakesValue(name)) {
        if (!value) {
            if (i + 1 >= args.size()) return Usage(err, "option --" + name + " needs a value");
            value = args[++i];
        }
        return SetValueOption(name, *value, options, err);
    }
    if (value) return Usage(err, "option --" + name + " takes no value");
    if (bool* flag = LongFlag(name, options)) {
        *flag = true;
        return std::nullopt;
    }
    if (name == "help") return Help(out);
    if (name == "version") {
        out << "qim " << QIM_VERSION << "\n";
        return 0;
    }
    return Usage(err, "unknown option " + args[i]);
}

// args[i] is a cluster of short options, such as -bdq or -oRESULT; -o takes the rest of the
// cluster or the next argument.
Status ParseShortOptions(const std::vector<std::string>& args, std::size_t& i, Options& options,
                         std::ostream& out, std::ostream& err) {
    const std::string& arg = args[i];
    for (std::size_t k = 1; k < arg.size(); ++k) {
        const char c = arg[k];
        if (c == 'h') return Help(out);
        if (c == 'o') {
            if (k + 1 < arg.size()) {
                options.result = UnquotedName(std::string_view(arg).substr(k + 1));
            } else if (i + 1 < args.size()) {
                options.result = UnquotedName(args[++i]);
            } else {
                return Usage(err, "option -o needs a file name");
            }
            return std::nullopt;
        }
        bool* flag = c == 'b'   ? &options.compress_blanks
                     : c == 'd' ? &options.differences_only
                     : c == 'q' ? &options.quiet
                     : c == 'y' ? &options.side_by_side
                                : nullptr;
        if (flag == nullptr) return Usage(err, std::string("unknown option -") + c);
        *flag = true;
    }
    return std::nullopt;
}

// The files named fit the form of the command line.
Status CheckFiles(const Options& options, std::ostream& err) {
    if (options.backup && options.files.size() != 1) {
        return Usage(err, "--backup takes exactly one file, NEW");
    }
    if (!options.backup && options.files.size() != 2) {
        return Usage(err, "two files are needed, OLD and NEW");
    }
    if (options.result && options.result->empty()) return Usage(err, "the result name is empty");
    return std::nullopt;
}

// Parses args into options; an empty result means go on, otherwise it is the exit status.
Status Parse(const std::vector<std::string>& args, Options& options, std::ostream& out,
             std::ostream& err) {
    bool only_files = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Status status;
        if (only_files || arg.size() < 2 || arg[0] != '-') {
            options.files.emplace_back(UnquotedName(arg));
        } else if (arg == "--") {
            only_files = true;
        } else if (arg.compare(0, 2, "--") == 0) {
            status = ParseLongOption(args, i, options, out, err);
        } else {
            status = ParseShortOptions(args, i, options, out, err);
        }
        if (status) return status;
    }
    return CheckFiles(options, err);
}

}  // namespace

int Run(const std::vector<std::string>& args, win::Backend& inner, std::ostream& out,
        std::ostream& err, bool out_is_terminal, int terminal_columns) {
    Options options;
    if (auto status = Parse(args, options, out, err)) return *status;

    std::string new_name = options.files.back();
    std::string old_name = options.backup ? BackupName(new_name) : options.files.front();
    const std::string result_name = options.result.value_or(std::string());

    PA_FLAG = options.differences_only ? 0 : 1;
    S_FLAG = options.compress_blanks ? 0 : 1;
    W_FLAG = options.quiet ? 0 : 1;
    E_FLAG = 0;
    // Empty files are ordinary input for a command: files just made, or emptied on purpose.
    SetRunSettings(RunSettings{options.line_ends, options.encoding, true});

    CommandBackend backend(inner);
    const char* no_colour = std::getenv("NO_COLOR");
    backend.KeepRuns(options.side_by_side || options.colour == Options::Colour::kAlways ||
                     (options.colour == Options::Colour::kAuto && out_is_terminal &&
                      (no_colour == nullptr || *no_colour == '\0')));
    {
        win::ScopedBackend scope(&backend);
        RunComparison(old_name.c_str(), new_name.c_str(), result_name.c_str(), kLineBufferSize);
    }
    SetRunSettings(RunSettings{});
    // Any message shown fails the command: the user was told of trouble.
    // The engine keeps the result file only for a run that succeeded.
    const RunOutcome outcome = LastRunOutcome();
    if (outcome == RunOutcome::kFailed) return 2;
    int width = 0;
    if (options.side_by_side) {
        const char* columns = std::getenv("COLUMNS");
        width = options.width > 0                              ? options.width
                : terminal_columns > 0                         ? terminal_columns
                : columns != nullptr && std::atoi(columns) > 0 ? std::atoi(columns)
                                                               : 130;
    }
    out << backend.Listing(options.raw, width);
    out.flush();
    if (!out) {
        Say(err, "qim: cannot write the listing to standard output\n");
        return 2;
    }
    return outcome == RunOutcome::kChanges ? 1 : 0;
}

}  // namespace qimcli
