// A whole comparison run over two files split from the fuzz data, under a line-end mode and an
// empty-file setting drawn from it, checked against the lines of the two files: the listing gives
// back the old file's lines (deleted and unchanged) and the new file's lines (added and
// unchanged) in order, every unchanged line pairs two lines of equal normalised text, and every
// console line is shown in the encoding of its file. The three files have names of random bytes
// (any but NUL and '/', as a Linux name may hold), and every file the run opens is one of them,
// byte for byte.
//
// Built twice: fuzz_run injects no faults but asks the backend's hooks at every step, as the
// tests' backends do; fuzz_plain_run (QIM_FUZZ_PLAIN) runs on a backend whose hooks are plain,
// which is how qim and qimw read: files in place, the listing collected and written in one piece.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "fuzz_support.h"
#include "qimmem_testing.h"
#include "win/diag.h"
#include "win/scripted.h"

namespace {

// The folder of one input's files, made for it and taken away with them when it is done, so that
// nothing is left however the fuzzer ends.
class Folder {
  public:
    Folder() {
        const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        dir_ = std::string(base) + "/qimfuzz-" + std::to_string(::getpid());
        ::mkdir(dir_.c_str(), 0700);
    }
    ~Folder() {
        for (const std::string& name : names_) std::remove(name.c_str());
        ::rmdir(dir_.c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string Name(const std::string& leaf) {
        names_.push_back(dir_ + "/" + leaf);
        return names_.back();
    }

  private:
    std::string dir_;
    std::vector<std::string> names_;
};

void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ConsoleLine {
    std::string text;
    win::TextEncoding encoding;
};

// Notes the name of every file opened and passes the open on to the Env it wraps.
class OpenedNames final : public win::EnvWrapper {
  public:
    explicit OpenedNames(win::Env& inner) : EnvWrapper(inner), installed_(this) {}
    win::HFILE OpenFile(win::LPCSTR name, win::OFSTRUCT* of, win::UINT style) override {
        names.emplace_back(name);
        return EnvWrapper::OpenFile(name, of, style);
    }
    win::HFILE CreateResult(win::LPCSTR name, win::OFSTRUCT* of) override {
        names.emplace_back(name);
        return EnvWrapper::CreateResult(name, of);
    }
    std::vector<std::string> names;

  private:
    win::ScopedEnv installed_;
};

#if defined(QIM_FUZZ_PLAIN)
// A backend that answers every question Cancel and keeps the console as it comes (the listing a
// piece for each run of lines of one encoding), over the host's own Env: the code the programs
// run.
class Quiet final : public win::Backend {
  public:
    Quiet() { previous_ = win::SetBackend(this); }
    ~Quiet() override { win::SetBackend(previous_); }
    int MessageBox(win::HWND, win::LPCSTR text, win::LPCSTR, win::UINT) override {
        boxes_ += std::string(text) + "\n";
        return win::IDCANCEL;
    }
    OpenedNames opened{win::HostEnv()};
    void ConsoleWrite(std::string_view text, win::TextEncoding encoding) override {
        console_.append(text);
        lines_.push_back({std::string(text), encoding});
    }
    const std::string& Console() const { return console_; }
    const std::vector<ConsoleLine>& Lines() const { return lines_; }
    const std::string& BoxTexts() const { return boxes_; }

  private:
    win::Backend* previous_ = nullptr;
    std::string console_, boxes_;
    std::vector<ConsoleLine> lines_;
};
#else
// A backend that answers every question Cancel without counting it as unexpected, over its fault
// Env, which serves reads in place as the host does.
class Quiet : public win::scripted::ScopedScriptedBackend {
  public:
    Quiet() : ScopedScriptedBackend(/*in_place=*/true) {}
    int MessageBox(win::HWND o, win::LPCSTR t, win::LPCSTR c, win::UINT type) override {
        if ((type & win::MB_TYPEMASK) != win::MB_OK) QueueAnswer(win::IDCANCEL);
        return ScopedScriptedBackend::MessageBox(o, t, c, type);
    }
    OpenedNames opened{Faults()};
    std::vector<ConsoleLine> Lines() const {
        std::vector<ConsoleLine> lines;
        for (const auto& piece : ConsolePieces()) lines.push_back({piece.text, piece.encoding});
        return lines;
    }
    std::string BoxTexts() const {
        std::string texts;
        for (const auto& b : Boxes()) texts += b.TextUtf8() + "\n";
        return texts;
    }
};
#endif

// A file name of random bytes drawn from the data, without changing what the data makes of the
// files: 1 to 40 bytes, none of them NUL or '/', ending in tag so that the three differ.
std::string RandomLeaf(const uint8_t* data, size_t size, char tag) {
    std::uint64_t h = 1469598103934665603ull ^ static_cast<unsigned char>(tag);
    for (size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 1099511628211ull;
    auto next = [&h] {
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return h;
    };
    std::string leaf;
    for (std::size_t n = 1 + next() % 40; leaf.size() < n;) {
        auto b = static_cast<char>(next() & 0xFF);
        if (b != '\0' && b != '/') leaf.push_back(b);
    }
    return leaf + tag;  // never "." or "..", which are folders
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    bool compress = data[0] & 1;
    bool all_lines = !(data[0] & 2);
    const LineEndMode mode = static_cast<LineEndMode>(((data[0] >> 2) & 3) % 3);
    const bool empty_has_no_lines = data[0] & 16;
    std::size_t split =
        (static_cast<std::size_t>(data[1]) | (static_cast<std::size_t>(data[2]) << 8)) % (size - 2);
    std::string body(reinterpret_cast<const char*>(data + 3), size - 3);
    std::string old_text = body.substr(0, split), new_text = body.substr(split);
    Folder folder;
    const std::string old_name = folder.Name(RandomLeaf(data, size, 'o')),
                      new_name = folder.Name(RandomLeaf(data, size, 'n')),
                      result = folder.Name(RandomLeaf(data, size, 'r'));
    WriteFile(old_name, old_text);
    WriteFile(new_name, new_text);

    int lists = LmLiveListCount();
    int16_t r;
    std::string console, boxes;
    std::vector<ConsoleLine> pieces;
    std::vector<std::string> opened;
    {
        Quiet backend;
        PA_FLAG = all_lines ? 1 : 0;
        S_FLAG = compress ? 0 : 1;
        W_FLAG = 1;
        SetRunSettings(RunSettings{mode, {}, empty_has_no_lines});
        r = RunComparison(old_name.c_str(), new_name.c_str(), result.c_str(), 250);
        SetRunSettings(RunSettings{});
        console = backend.Console();
        pieces = backend.Lines();
        boxes = backend.BoxTexts();
        opened = backend.opened.names;
    }
    for (const std::string& name : opened)
        if (name != old_name && name != new_name && name != result)
            Broken("a file was opened under a name not given", name);
    if (LmLiveListCount() != lists) Broken("a list of the run was left behind");
    if (win::diag::OpenFileCount() != 0) Broken("a file was left open");
    if ((old_text.empty() || new_text.empty()) && !empty_has_no_lines) {
        if (r != -1) Broken("an empty file was compared");
        return 0;
    }
    if (r != 0) Broken("a run over two small files failed", boxes);
    for (const std::string* given : {&old_name, &new_name, &result})
        if (std::find(opened.begin(), opened.end(), *given) == opened.end())
            Broken("a file given was not opened under its name", *given);

    const LineEnd line_end = LineEndOf(mode);
    auto old_v = CutLines(old_text, 1, line_end), new_v = CutLines(new_text, 1, line_end);
    auto old_n = CutLines(old_text, compress ? 0 : 1, line_end);
    auto new_n = CutLines(new_text, compress ? 0 : 1, line_end);
    if (old_n.size() != old_v.size() || new_n.size() != new_v.size())
        Broken("the two modes cut a file into a different number of lines");

    std::string listing = ReadFile(result);
    std::size_t i = 0, j = 0, pos = 0;
    std::string expect_console;
    std::vector<std::pair<std::string, bool>> listed;  // each console line, and whether deleted
    while (pos < listing.size()) {
        std::size_t end = listing.find("\r\n", pos);
        if (end == std::string::npos) Broken("torn listing line");
        std::string line = listing.substr(pos, end - pos);
        pos = end + 2;
        expect_console += line + "\n";
        listed.emplace_back(line + "\n", line.compare(0, 3, "!DL") == 0);
        if (line.size() < 18) Broken("short listing line", line);
        std::string text = line.substr(18);
        int number = std::atoi(line.c_str() + (line.compare(0, 3, "!DL") == 0 ? 4 : 9));
        // With differences only the unchanged lines are skipped: catch up by the number shown.
        bool deleted = line.compare(0, 3, "!DL") == 0, added = line.compare(0, 3, "!AD") == 0;
        if (!all_lines && number >= 1) {
            if (deleted && static_cast<std::size_t>(number - 1) >= i)
                i = static_cast<std::size_t>(number - 1);
            if (added && static_cast<std::size_t>(number - 1) >= j)
                j = static_cast<std::size_t>(number - 1);
        }
        if (deleted) {
            if (i >= old_v.size() || number != static_cast<int>(i + 1) || text != old_v[i])
                Broken("deleted line is not the next old line", line);
            ++i;
        } else if (added) {
            if (j >= new_v.size() || number != static_cast<int>(j + 1) || text != new_v[j])
                Broken("added line is not the next new line", line);
            ++j;
        } else {
            if (!all_lines) Broken("unchanged line listed with differences only");
            if (i >= old_v.size() || j >= new_v.size() || number != static_cast<int>(j + 1) ||
                text != new_v[j])
                Broken("unchanged line is not the next new line", line);
            if (old_n[i] != new_n[j]) Broken("lines of different text were paired", line);
            ++i;
            ++j;
        }
    }
    if (all_lines && (i != old_v.size() || j != new_v.size())) Broken("the listing lost lines");
    // Every console line stands whole in one piece, shown in the encoding of its file.
    const auto old_shown = win::DetectTextEncoding(old_text);
    const auto new_shown = win::DetectTextEncoding(new_text);
    std::size_t piece = 0, at = 0;
    for (const auto& [text, deleted] : listed) {
        while (piece < pieces.size() && at == pieces[piece].text.size()) {
            ++piece;
            at = 0;
        }
        if (piece == pieces.size() || pieces[piece].text.compare(at, text.size(), text) != 0)
            Broken("a console line is not whole in one piece", text);
        if (pieces[piece].encoding != (deleted ? old_shown : new_shown))
            Broken("a console line not in its file's encoding", text);
        at += text.size();
    }
    if (console != expect_console + std::string(77, '-') + "QIM\n\n")
        Broken("console differs from the result file");
    return 0;
}
