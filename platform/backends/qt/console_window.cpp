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

// The length of the longest prefix that does not end in the start of a character whose other
// bytes may still come.
std::size_t WholeCharacters(const std::string& text, TextEncoding encoding) {
    if (encoding == TextEncoding::kUtf8) {
        std::size_t i = text.size();
        int continuation = 0;
        while (continuation < 3 && i > 0 &&
               (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
            --i;
            ++continuation;
        }
        if (i == 0) return text.size();
        auto lead = static_cast<unsigned char>(text[i - 1]);
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        return more > continuation ? i - 1 : text.size();
    }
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

void ConsoleWindow::Append(std::string_view bytes, TextEncoding encoding) {
    if (pending_.empty() || pending_.back().encoding != encoding)
        pending_.push_back({encoding, std::string()});
    pending_.back().bytes.append(bytes);
    if (flush_queued_) return;
    flush_queued_ = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
}

void ConsoleWindow::Flush() {
    flush_queued_ = false;
    if (pending_.empty()) return;
    // Each run is decoded by its own encoding; only the last may end in a character cut short,
    // which waits for the rest of its bytes.
    std::string utf8;
    for (std::size_t k = 0; k + 1 < pending_.size(); ++k)
        utf8 += DecodeToUtf8(pending_[k].bytes, pending_[k].encoding);
    Pending& last = pending_.back();
    std::size_t n = WholeCharacters(last.bytes, last.encoding);
    utf8 += DecodeToUtf8(std::string_view(last.bytes).substr(0, n), last.encoding);
    last.bytes.erase(0, n);
    if (last.bytes.empty()) {
        pending_.clear();
    } else {
        pending_.erase(pending_.begin(), pending_.end() - 1);
    }
    if (utf8.empty()) return;
    QString text = QString::fromStdString(utf8);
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
