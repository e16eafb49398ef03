// The console text window: every printed line below the earlier ones, in a monospaced font with
// Japanese glyphs.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/text.h"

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

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QPlainTextEdit* view_;
    // Text not shown yet, in runs of one encoding.
    struct Pending {
        TextEncoding encoding;
        std::string bytes;
    };
    std::vector<Pending> pending_;
    bool flush_queued_ = false;
    std::function<void()> on_close_;
};

}  // namespace win::qt
