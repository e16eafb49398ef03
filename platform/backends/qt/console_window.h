// The console text window: every printed line below the earlier ones, in a monospaced font with
// Japanese glyphs. Deleted and added lines stand on light red and light green. Ctrl+F finds text,
// Ctrl+S saves the listing with the bytes it was written in, Ctrl++ and Ctrl+- change the font
// size.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/text.h"

class QLabel;
class QLineEdit;

namespace win::qt {

class ConsoleWindow : public QWidget {
  public:
    explicit ConsoleWindow(std::function<void()> on_close);
    // Appends text of the given encoding. Text is gathered and shown in batches, when the program
    // next waits for the user, so that a long listing goes into the widget in one piece.
    void Append(std::string_view bytes, TextEncoding encoding);
    // Shows what has been gathered so far.
    void Flush();
    QPlainTextEdit* View() const { return view_; }
    // Every byte written so far, as written.
    const std::string& Listing() const { return listing_; }
    // The listing with CR LF line ends into the file name (replaced whole, or left as it was).
    // An empty result on success, else why it failed.
    QString SaveListing(const QString& name) const;

    // The light backgrounds of deleted and added lines.
    static QColor DeletedColour();
    static QColor AddedColour();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    void Insert(const QString& text);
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
    std::function<void()> on_close_;
};

}  // namespace win::qt
