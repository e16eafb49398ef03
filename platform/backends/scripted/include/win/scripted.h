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

// An Env that fails what a test arms it to fail and passes everything else on to the Env it
// wraps, the host's by default: the code beneath is the code users run. Each kind of fault
// counts its own calls: block requests (GlobalAlloc, GlobalReAlloc, HeapAlloc), opens (OpenFile,
// CreateResult), reads, writes (what the disk takes of each) and reservations of disk space.
//
// Reads: made with in_place, the Env serves in-place reads (ReadInPlace) as the one it wraps
// does, each one read that a fault may fail: the read in place then fails (again, uncounted, if
// asked again there), and so does the caller's _lread that follows it on that file, the same read
// made the other way. Made without,
// it declines them, and the caller reads with _llseek and _lread, each _lread one read.
class FaultEnv : public EnvWrapper {
  public:
    explicit FaultEnv(Env& inner = HostEnv(), bool in_place = false)
        : EnvWrapper(inner), in_place_(in_place) {}

    void FailBlockRequests(Fault f);
    void FailOpens(Fault f);
    void FailReads(Fault f);
    // The reads beneath: the positioned reads that fill a file's window in memory (Env::ReadAt),
    // which a read that copies and a read in place meet alike.
    void FailDiskReads(Fault f);
    void ShortWrites(Fault f);
    // Reservations of disk space fail as on a full disk. With full_disk the disk is full from the
    // first failed reservation on: every later _lwrite writes nothing.
    void FailReservations(Fault f, bool full_disk = false);
    void ClearFaults();
    long BlockRequests() const { return block_requests_; }
    long Opens() const { return opens_; }
    long Reads() const { return reads_; }
    long DiskReads() const { return disk_reads_; }
    long Writes() const { return writes_; }
    long Reservations() const { return reservations_; }
    long InjectedFaults() const { return injected_; }
    // SetErrorMode calls that switched the prompts off (a nonzero mode) and back on (mode 0).
    long PromptsSwitchedOff() const { return prompts_off_; }
    long PromptsSwitchedOn() const { return prompts_on_; }

    static bool Hits(const Fault& f, long n) {
        return f.first > 0 && n >= f.first && n < f.first + f.times;
    }

    HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) override;
    HGLOBAL GlobalReAlloc(HGLOBAL block, DWORD bytes, UINT flags) override;
    LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) override;
    HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) override;
    HFILE CreateResult(LPCSTR name, OFSTRUCT* of) override;
    UINT Read(HFILE file, void* buf, UINT count) override;
    const char* ReadInPlace(HFILE file, LONG offset, UINT count, UINT* got) override;
    bool ReadsInPlace(HFILE file) override { return in_place_ && EnvWrapper::ReadsInPlace(file); }
    WORD LastReadError() override;
    long ReadAt(HFILE file, void* buf, UINT count, std::int64_t offset, int* error) override;
    UINT SetErrorMode(UINT mode) override;
    bool DiskGivesRoom(std::int64_t bytes) override;
    UINT DiskTakes(HFILE file, UINT count) override;

  private:
    // Whether the block request about to be made is refused.
    bool RefuseBlockRequest();
    // The DOS code with which the open of name about to be made fails, or 0.
    WORD OpenFault(LPCSTR name);
    // Fails an open as the host fails one: of filled in, the code in it.
    static HFILE FailOpen(OFSTRUCT* of, WORD code);

    Fault block_fault_, open_fault_, read_fault_, disk_read_fault_, write_fault_, reserve_fault_;
    long block_requests_ = 0, opens_ = 0, reads_ = 0, disk_reads_ = 0, writes_ = 0,
         reservations_ = 0, injected_ = 0;
    long block_base_ = 0, open_base_ = 0, read_base_ = 0, disk_read_base_ = 0, write_base_ = 0,
         reserve_base_ = 0;
    bool fills_disk_ = false, disk_full_ = false;
    bool last_read_faulted_ = false;
    const bool in_place_;
    HFILE failed_in_place_ = HFILE_ERROR;  // the file whose read in place a fault failed, and where
    LONG failed_offset_ = 0;
    long prompts_off_ = 0, prompts_on_ = 0;
};

// The scripted user interface, with a FaultEnv of its own (which ScopedScriptedBackend installs
// beside it) that its fault calls arm.
class ScriptedBackend : public Backend {
  public:
    // in_place: its Env serves reads in place (see FaultEnv).
    explicit ScriptedBackend(bool in_place = false);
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

    // ---- faults, in the Env of the backend (see FaultEnv) --------------------------------------
    FaultEnv& Faults() { return env_; }
    void FailBlockRequests(Fault f) { env_.FailBlockRequests(f); }
    void FailOpens(Fault f) { env_.FailOpens(f); }
    void FailReads(Fault f) { env_.FailReads(f); }
    void FailDiskReads(Fault f) { env_.FailDiskReads(f); }
    void ShortWrites(Fault f) { env_.ShortWrites(f); }
    void FailReservations(Fault f, bool full_disk = false) { env_.FailReservations(f, full_disk); }
    void ClearFaults() { env_.ClearFaults(); }
    long BlockRequests() const { return env_.BlockRequests(); }
    long Opens() const { return env_.Opens(); }
    long Reads() const { return env_.Reads(); }
    long DiskReads() const { return env_.DiskReads(); }
    long Writes() const { return env_.Writes(); }
    long Reservations() const { return env_.Reservations(); }
    long InjectedFaults() const { return env_.InjectedFaults(); }

    // ---- critical-error prompts -----------------------------------------------------------------
    // SetErrorMode calls that switched the prompts off (a nonzero mode) and back on (mode 0):
    // equal once every operation has paired its switches.
    long PromptsSwitchedOff() const { return env_.PromptsSwitchedOff(); }
    long PromptsSwitchedOn() const { return env_.PromptsSwitchedOn(); }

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
    void ConsoleOpen() override;
    void ConsoleWrite(std::string_view text, TextEncoding encoding) override;
    UINT StartProgram(const std::vector<std::string>& argv, UINT show) override;

  private:
    FaultEnv env_;
    std::deque<int> answers_;
    std::vector<Box> boxes_;
    std::string console_;
    std::vector<ConsolePiece> console_pieces_;
    int console_opens_ = 0;
};

// Installs a scripted backend and its Env for the scope and puts the previous ones back at its
// end.
class ScopedScriptedBackend : public ScriptedBackend {
  public:
    explicit ScopedScriptedBackend(bool in_place = false) : ScriptedBackend(in_place) {}
    ScopedScriptedBackend(const ScopedScriptedBackend&) = delete;
    ScopedScriptedBackend& operator=(const ScopedScriptedBackend&) = delete;

  private:
    ScopedBackend installed_{this};
    ScopedEnv env_installed_{&Faults()};
};

}  // namespace win::scripted
