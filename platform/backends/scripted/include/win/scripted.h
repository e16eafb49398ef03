// The scripted backend: message boxes answered from a queue, console captured, faults injected.
//
// Tests install it with ScopedScriptedBackend. Every message box is recorded. A box with only an
// OK button is answered IDOK without a queued answer; any other box takes the next queued answer,
// and when none is queued it is recorded as unexpected and answered IDCANCEL. A test checks
// UnexpectedBoxes() (the fixture in tests does so for every test).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "win/backend.h"
#include "win/env.h"

namespace win::scripted {

struct Box {
    std::string text;     // as passed (the name form)
    std::string caption;  // as passed; empty when null
    bool caption_null = false;
    UINT type = 0;
    HWND owner = nullptr;
    int answer = 0;
    bool unexpected = false;
    std::string TextUtf8() const;
    std::string CaptionUtf8() const;
    UINT Buttons() const { return type & MB_TYPEMASK; }
    UINT Icon() const { return type & MB_ICONMASK; }
};

// A fault that hits calls first .. first + times - 1 of its kind, counted from 1 since it was
// armed; first = 0 means never. For opens, only calls whose name contains name_filter count.
struct Fault {
    long first = 0;
    long times = 1;
    WORD code = 0;            // open faults: the DOS error code
    UINT short_by = 1;        // write faults: bytes withheld from the write (at least 1)
    std::string name_filter;  // open faults: part of the file name; empty = every name

    // Fault::Nth(3) hits the third call; Fault::Nth(3, 2).Code(5) the third and fourth opens
    // with 5.
    static Fault Nth(long first, long times = 1) {
        Fault f;
        f.first = first;
        f.times = times;
        return f;
    }
    Fault& Code(WORD c) {
        code = c;
        return *this;
    }
    Fault& ShortBy(UINT n) {
        short_by = n;
        return *this;
    }
    Fault& Named(std::string part) {
        name_filter = std::move(part);
        return *this;
    }
};

// An Env that refuses what a test arms it to refuse and passes everything else on to the Env it
// wraps, the host's by default: the code beneath is the code users run.
class FaultEnv : public EnvWrapper {
  public:
    explicit FaultEnv(Env& inner = HostEnv()) : EnvWrapper(inner) {}

    // Every block request counts: GlobalAlloc, GlobalReAlloc and HeapAlloc.
    void FailBlockRequests(Fault f);
    void ClearFaults() { block_fault_ = Fault{}; }
    long BlockRequests() const { return block_requests_; }
    long InjectedFaults() const { return injected_; }

    static bool Hits(const Fault& f, long n) {
        return f.first > 0 && n >= f.first && n < f.first + f.times;
    }

    HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) override;
    HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) override;
    LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) override;

  private:
    // Whether the block request about to be made is refused.
    bool RefuseBlockRequest();

    Fault block_fault_;
    long block_requests_ = 0, block_base_ = 0, injected_ = 0;
};

// The scripted user interface, with a FaultEnv of its own (which ScopedScriptedBackend installs
// beside it) for the faults of memory.
class ScriptedBackend : public Backend {
  public:
    ScriptedBackend();
    ~ScriptedBackend() override;

    // ---- message boxes --------------------------------------------------------------------------
    void QueueAnswer(int answer);
    void QueueAnswers(std::initializer_list<int> answers);
    const std::vector<Box>& Boxes() const { return boxes_; }
    std::vector<std::string> BoxTextsUtf8() const;
    int UnexpectedBoxes() const;
    std::size_t PendingAnswers() const { return answers_.size(); }
    void ClearBoxes() { boxes_.clear(); }

    // Fake windows: what GetActiveWindow and GetFocus report.
    HWND active_window = reinterpret_cast<HWND>(0x1000);
    HWND focus_window = reinterpret_cast<HWND>(0x2000);

    // ---- faults ---------------------------------------------------------------------------------
    void FailBlockRequests(Fault f);
    void FailOpens(Fault f);
    void FailReads(Fault f);
    void ShortWrites(Fault f);
    // Reservations of disk space fail as on a full disk. With full_disk the disk is full from the
    // first failed reservation on: every later _lwrite writes nothing.
    void FailReservations(Fault f, bool full_disk = false);
    void ClearFaults();
    long BlockRequests() const { return env_.BlockRequests(); }
    long Opens() const { return opens_; }
    long Reads() const { return reads_; }
    long Writes() const { return writes_; }
    long Reservations() const { return reservations_; }
    long InjectedFaults() const { return injected_ + env_.InjectedFaults(); }
    FaultEnv& Faults() { return env_; }

    // ---- critical-error prompts -----------------------------------------------------------------
    // SetErrorMode calls that switched the prompts off (a nonzero mode) and back on (mode 0):
    // equal once every operation has paired its switches.
    long PromptsSwitchedOff() const { return prompts_off_; }
    long PromptsSwitchedOn() const { return prompts_on_; }

    // ---- console --------------------------------------------------------------------------------
    // Everything written, as written (no conversion); and each write with its encoding.
    struct ConsolePiece {
        std::string text;
        TextEncoding encoding;
    };
    const std::string& Console() const { return console_; }
    const std::vector<ConsolePiece>& ConsolePieces() const { return console_pieces_; }
    int ConsoleOpens() const { return console_opens_; }
    void ClearConsole() {
        console_.clear();
        console_pieces_.clear();
    }

    // ---- program start --------------------------------------------------------------------------
    std::vector<std::vector<std::string>> started_programs;
    bool really_start_programs = false;

    // ---- overrides ------------------------------------------------------------------------------
    int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) override;
    HWND GetActiveWindow() override { return active_window; }
    HWND GetFocus() override { return focus_window; }
    WORD OpenFault(LPCSTR name, UINT style) override;
    bool ReadFault(HFILE file) override;
    UINT WriteLimit(HFILE file, UINT count) override;
    bool ReservationFault(std::int64_t bytes) override;
    void ErrorModeChanged(UINT mode) override;
    void ConsoleOpen() override;
    void ConsoleWrite(std::string_view text, TextEncoding encoding) override;
    UINT StartProgram(const std::vector<std::string>& argv, UINT show) override;

  private:
    static bool Hits(const Fault& f, long n) { return FaultEnv::Hits(f, n); }
    FaultEnv env_;
    std::deque<int> answers_;
    std::vector<Box> boxes_;
    Fault open_fault_, read_fault_, write_fault_, reserve_fault_;
    long opens_ = 0, reads_ = 0, writes_ = 0, reservations_ = 0, injected_ = 0;
    long open_base_ = 0, read_base_ = 0, write_base_ = 0, reserve_base_ = 0;
    bool fills_disk_ = false, disk_full_ = false;
    long prompts_off_ = 0, prompts_on_ = 0;
    std::string console_;
    std::vector<ConsolePiece> console_pieces_;
    int console_opens_ = 0;
};

// Installs a scripted backend and its Env for the scope and puts the previous ones back at its
// end.
class ScopedScriptedBackend : public ScriptedBackend {
  public:
    ScopedScriptedBackend() = default;
    ScopedScriptedBackend(const ScopedScriptedBackend&) = delete;
    ScopedScriptedBackend& operator=(const ScopedScriptedBackend&) = delete;

  private:
    ScopedBackend installed_{this};
    ScopedEnv env_installed_{&Faults()};
};

}  // namespace win::scripted
