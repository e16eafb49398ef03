#include "console_window.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "internal.h"
#include "win/text.h"

namespace win::qt {
namespace {

// The length of the longest prefix that does not end in the lead byte of a double-byte character.
std::size_t WholeCharacters(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsCp932LeadByte(static_cast<unsigned char>(text[i]))) {
            if (i + 1 == text.size()) return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return text.size();
}

QFont ConsoleFont() {
    // Noto Sans Mono CJK draws a Japanese character exactly two columns wide, so the listing's
    // columns line up.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies(
        {QStringLiteral("Noto Sans Mono CJK JP"), font.family(), QStringLiteral("monospace")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

}  // namespace

ConsoleWindow::ConsoleWindow(std::function<void()> on_close)
    : view_(new QPlainTextEdit(this)), on_close_(std::move(on_close)) {
    setWindowTitle(QStringLiteral("QIMW"));
    // The window stays inactive: it never takes the focus from the dialog.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setReadOnly(true);
    view_->setUndoRedoEnabled(false);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(ConsoleFont());
    QFontMetrics metrics(view_->font());
    resize(metrics.horizontalAdvance(QString(82, QLatin1Char('M'))) +
               view_->verticalScrollBar()->sizeHint().width(),
           metrics.lineSpacing() * 25 + view_->horizontalScrollBar()->sizeHint().height());
}

void ConsoleWindow::Append(std::string_view cp932) {
    pending_.append(cp932);
    if (flush_queued_) return;
    flush_queued_ = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
}

void ConsoleWindow::Flush() {
    flush_queued_ = false;
    std::size_t n = WholeCharacters(pending_);
    if (n == 0) return;
    QString text = FromCp932(std::string_view(pending_).substr(0, n));
    pending_.erase(0, n);
    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (on_close_) on_close_();
}

}  // namespace win::qt
