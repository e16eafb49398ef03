// The console text window of the desktop backend: a view of its own drawing, so that a listing of
// 33,000 coloured lines goes in at once and only the lines on the screen cost anything to draw.
//
// Deleted lines stand on light red, added lines on light green, their changed characters on a
// stronger red and green. Ctrl+T switches between the listing and the two files side by side (the
// choice is kept in QIMW.INI); F8 and Shift+F8 (Alt+Down, Alt+Up) go to the next and previous
// change, the status bar counting them; Ctrl+F finds, Ctrl+S saves the listing's bytes with CR LF
// line ends, Ctrl++ and Ctrl+- change the font size, Ctrl+A and Ctrl+C select and copy. Closed
// while the dialog runs, the window only hides until the next listing.
//
// This header includes no system header: handles are passed as void*.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/text.h"

namespace win {
class ListingRun;
}

namespace win::windows {

// How one cell of a row is drawn: its ground (0x00BBGGRR, as the system's colours are) and the
// ranges of text units with a ground of their own (the changed characters).
struct ConsoleLook {
    struct Range {
        int begin;
        int end;
        std::uint32_t ground;
    };
    std::uint32_t ground;
    std::vector<Range> marks;
};

class Console {
  public:
    Console(void* instance, void* icon);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Shows the window, made the first time beside the window given (the dialog, or null), and
    // shown again where the user left it.
    void Open(void* beside);
    void Write(std::string_view bytes, TextEncoding encoding);
    void SetTitle(std::wstring title);
    // Shows what has been written so far.
    void Flush();
    // A comparison run, which the report fills while it writes the run's lines; the window shows
    // the run from it when it ends, with a header naming the two files and a summary.
    ListingRun* BeginRun(std::string_view old_name, std::string_view new_name);
    void EndRun();
    // On the screen. Closing the window hides it; the next listing shows it again.
    bool IsOpen() const;
    void SetIcon(void* icon, void* small_icon);

    // What the view shows, row by row: one column in the listing, two side by side (old, new).
    bool SideBySide() const;
    int Rows() const;
    int Columns() const;
    // A cell's text (side by side without the listing's marks and numbers) and its line number
    // (0 for none); a filler cell is empty. A row across both columns (a closing rule, a run's
    // header and summary) answers for column 0.
    std::wstring Text(int row, int column) const;
    int LineNumber(int row, int column) const;
    bool Spans(int row) const;
    ConsoleLook Look(int row, int column) const;
    int TopRow() const;
    // The row of the caret: the change gone to, the line clicked or found.
    int CaretRow() const;
    std::wstring SelectedText() const;
    // A part of the status bar: 0 the changes, 1 the view, 2 what the find said.
    std::wstring StatusText(int part = 0) const;
    int LineHeight() const;
    // Every byte written, as written.
    const std::string& Listing() const;
    // The listing with CR LF line ends into the file (replaced whole, or left as it was). Empty
    // on success, else why it failed.
    std::wstring Save(const std::wstring& name) const;

    // The windows, for the backend and for tests that send them keys.
    void* Frame() const;
    void* View() const;
    void* FindField() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace win::windows
