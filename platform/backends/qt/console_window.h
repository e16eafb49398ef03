// The console text window: every printed line below the earlier ones, in a monospaced font with
// Japanese glyphs. Each run's listing is shown from its model: a header naming the two files, the
// lines, deleted ones on light red and added ones on light green with their changed characters
// on stronger colours, and a summary. Ctrl+T switches between that listing and the side-by-side
// view, and the choice is kept in the profile; F8 and Shift+F8 (Alt+Down, Alt+Up) move from one
// change to the next across runs. Ctrl+F finds text, Ctrl+S saves the listing with the bytes it
// was written in, Ctrl++ and Ctrl+- change the font size.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/listing.h"
#include "win/text.h"

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace win::qt {

class SideBySideView;

class ConsoleWindow : public QWidget {
  public:
    // The ground of a line of the unified listing.
    enum class Ground { kOther, kDeleted, kAdded, kHeader };

    explicit ConsoleWindow(std::function<void()> on_close);
    // Appends text of the given encoding. Text is gathered and shown in batches, when the program
    // next waits for the user, so that a long listing goes into the widget in one piece.
    void Append(std::string_view bytes, TextEncoding encoding);
    // Shows what has been gathered so far.
    void Flush();
    // A run about to be listed, owned by the window: the text appended until EndRun is its
    // lines' bytes, kept for saving, while the views show the run itself.
    ListingRun* BeginRun(std::string_view old_name, std::string_view new_name);
    void EndRun();

    // The unified listing or the side-by-side view; the choice is kept in the profile.
    bool SideBySide() const;
    void SetSideBySide(bool on);
    // Moves to the next (or previous) change hunk of all runs in the view shown. After a new
    // run the next is that run's first, the previous the last of the runs before it.
    void MoveToChange(bool backward);
    QString StatusText() const;
    // Marks the changed characters of the lines in sight of the unified listing, once each.
    void MarkLinesInSight();

    QPlainTextEdit* View() const { return view_; }
    SideBySideView* SideView() const { return side_; }
    // Every byte written so far, as written.
    const std::string& Listing() const { return listing_; }
    // The listing with CR LF line ends into the file name (replaced whole, or left as it was).
    // An empty result on success, else why it failed.
    QString SaveListing(const QString& name) const;

    // The light backgrounds of deleted and added lines.
    static QColor DeletedColour();
    static QColor AddedColour();
    // Where the profile keeps the view chosen.
    static constexpr const char* kProfileSection = "CONSOLE";
    static constexpr const char* kProfileKey = "SIDE_BY_SIDE";

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    // Inserts text at the end; each line takes the ground its listing mark gives it, or, with
    // grounds, the ground given for it.
    void Insert(const QString& text, const std::vector<Ground>* grounds = nullptr);
    // Shows the last run's header, its lines not shown yet, then its summary once it has ended.
    void ShowRunLines();
    void QueueFlush();
    void UpdateStatus();
    // Shows change_ in the view shown, selected or marked.
    void ShowChange();
    void ShowFindBar();
    // Finds the find field's text from the selection (forward from its end, backward from its
    // start, or from its start again while the text is being typed), round the end if need be.
    void FindNext(bool backward, bool again);
    void AskAndSave();
    void Zoom(int steps);

    QPlainTextEdit* view_;
    QWidget* find_bar_;
    QLineEdit* find_field_;
    QLabel* find_status_;
    // Text not shown yet, in runs of one encoding.
    struct Pending {
        TextEncoding encoding;
        std::string bytes;
    };
    std::vector<Pending> pending_;
    std::string listing_;
    bool flush_queued_ = false;

    QStackedWidget* stack_;
    SideBySideView* side_;
    QLabel* status_;
    std::vector<std::unique_ptr<ListingRun>> runs_;
    bool run_open_ = false;
    std::size_t run_shown_ = 0;  // lines of the last run in the unified listing
    bool header_shown_ = false;
    bool summary_shown_ = false;
    // The block of each run's header in the unified listing.
    std::vector<int> run_blocks_;
    // The lines of runs in the unified listing: a block's user state is twice the index of its
    // line here, plus one once its changed characters are marked.
    struct LineRef {
        std::uint32_t run;
        std::uint32_t line;
    };
    std::vector<LineRef> refs_;
    bool marking_ = false;
    int change_ = 0;  // the hunk moved to last, from 1; 0 when none since the newest run began
    // The hunks of the runs before the newest: a new run's first is the next one moved to.
    int changes_before_ = 0;
    std::function<void()> on_close_;
};

}  // namespace win::qt
