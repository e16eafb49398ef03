#include "console_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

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

enum class LineKind { kOther, kDeleted, kAdded };

LineKind KindAt(const QString& text, qsizetype at) {
    if (text.size() - at < 4 || text[at] != QLatin1Char('!') || text[at + 3] != QLatin1Char(' '))
        return LineKind::kOther;
    QStringView mark = QStringView(text).mid(at + 1, 2);
    if (mark == QLatin1String("DL")) return LineKind::kDeleted;
    if (mark == QLatin1String("AD")) return LineKind::kAdded;
    return LineKind::kOther;
}

const QTextBlockFormat& FormatOf(LineKind kind) {
    static const std::array<QTextBlockFormat, 3> formats = [] {
        QTextBlockFormat deleted, added;
        deleted.setBackground(ConsoleWindow::DeletedColour());
        added.setBackground(ConsoleWindow::AddedColour());
        return std::array<QTextBlockFormat, 3>{QTextBlockFormat(), deleted, added};
    }();
    return formats[static_cast<int>(kind)];
}

constexpr int kSmallestFont = 6;
constexpr int kLargestFont = 48;

}  // namespace

QColor ConsoleWindow::DeletedColour() { return QColor(255, 222, 222); }
QColor ConsoleWindow::AddedColour() { return QColor(222, 255, 222); }

ConsoleWindow::ConsoleWindow(std::function<void()> on_close)
    : view_(new QPlainTextEdit(this)),
      find_bar_(new QWidget(this)),
      find_field_(new QLineEdit(find_bar_)),
      find_status_(new QLabel(find_bar_)),
      on_close_(std::move(on_close)) {
    setWindowTitle(QStringLiteral("QIMW"));
    // The window stays inactive: it never takes the focus from the dialog.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    layout->addWidget(find_bar_);
    view_->setReadOnly(true);
    view_->setUndoRedoEnabled(false);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(ConsoleFont());
    view_->installEventFilter(this);

    auto* bar = new QHBoxLayout(find_bar_);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(new QLabel(QStringLiteral("検索："), find_bar_));
    bar->addWidget(find_field_, 1);
    bar->addWidget(find_status_);
    find_field_->installEventFilter(this);
    connect(find_field_, &QLineEdit::textEdited, this, [this] { FindNext(false, true); });
    connect(find_field_, &QLineEdit::returnPressed, this, [this] { FindNext(false, false); });
    find_bar_->hide();

    QFontMetrics metrics(view_->font());
    resize(metrics.horizontalAdvance(QString(82, QLatin1Char('M'))) +
               view_->verticalScrollBar()->sizeHint().width(),
           metrics.lineSpacing() * 25 + view_->horizontalScrollBar()->sizeHint().height());
}

void ConsoleWindow::Append(std::string_view bytes, TextEncoding encoding) {
    listing_.append(bytes);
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
    Insert(QString::fromStdString(utf8));
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

// Lines go in as runs of one kind: a block made by a line end inside a text takes the format of
// the block it was split from, so a run needs its format once, given by the line end before it.
void ConsoleWindow::Insert(const QString& text) {
    QTextCursor cursor(view_->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    qsizetype at = 0;
    while (at < text.size()) {
        // The rest of a line begun by an earlier batch keeps the format of its block.
        bool line_start = cursor.block().length() == 1;
        LineKind kind = KindAt(text, at);
        if (line_start && cursor.blockFormat() != FormatOf(kind))
            cursor.setBlockFormat(FormatOf(kind));
        qsizetype end = at;
        while (end < text.size()) {
            qsizetype line_end = text.indexOf(QLatin1Char('\n'), end);
            end = line_end < 0 ? text.size() : line_end + 1;
            if (!line_start || end >= text.size() || KindAt(text, end) != kind) break;
        }
        bool ends_line = text[end - 1] == QLatin1Char('\n');
        cursor.insertText(text.mid(at, end - at - (ends_line ? 1 : 0)));
        if (ends_line)
            cursor.insertBlock(FormatOf(end < text.size() ? KindAt(text, end) : LineKind::kOther));
        at = end;
    }
    cursor.endEditBlock();
}

QString ConsoleWindow::SaveListing(const QString& name) const {
    std::string bytes;
    bytes.reserve(listing_.size() + listing_.size() / 16);
    for (char c : listing_) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        return file.errorString();
    }
    return {};
}

void ConsoleWindow::AskAndSave() {
    Flush();
    QFileDialog chooser(this, QStringLiteral("コンソールの内容を保存"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setDirectory(QDir::currentPath());
    chooser.selectFile(QStringLiteral("QIMLIST.TXT"));
    ArrangeFileDialog(chooser, this);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    QString name = chooser.selectedFiles().first();
    QString problem = SaveListing(name);
    if (problem.isEmpty()) return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("コンソールの内容を保存"),
                    QStringLiteral("ファイル(%1)に保存出来ません\n%2").arg(name, problem),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.exec();
}

void ConsoleWindow::ShowFindBar() {
    find_bar_->show();
    find_field_->setFocus(Qt::ShortcutFocusReason);
    find_field_->selectAll();
}

void ConsoleWindow::FindNext(bool backward, bool again) {
    Flush();
    find_status_->clear();
    QString wanted = find_field_->text();
    if (wanted.isEmpty()) return;
    QTextDocument::FindFlags flags;
    if (backward) flags |= QTextDocument::FindBackward;
    QTextCursor from = view_->textCursor();
    if (again) from.setPosition(from.selectionStart());
    QTextDocument* document = view_->document();
    QTextCursor found = document->find(wanted, from, flags);
    if (found.isNull()) {
        QTextCursor edge(document);
        edge.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        found = document->find(wanted, edge, flags);
    }
    if (found.isNull()) {
        find_status_->setText(QStringLiteral("見つかりません"));
        return;
    }
    view_->setTextCursor(found);
    view_->ensureCursorVisible();
}

void ConsoleWindow::Zoom(int steps) {
    QFont font = view_->font();
    int size = std::clamp(font.pointSize() + steps, kSmallestFont, kLargestFont);
    if (size == font.pointSize()) return;
    font.setPointSize(size);
    view_->setFont(font);
}

bool ConsoleWindow::eventFilter(QObject* object, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(object, event);
    auto* key = static_cast<QKeyEvent*>(event);
    bool control = key->modifiers() & Qt::ControlModifier;
    if (key->matches(QKeySequence::Find)) {
        ShowFindBar();
    } else if (key->matches(QKeySequence::Save)) {
        AskAndSave();
    } else if (key->matches(QKeySequence::ZoomIn) ||
               (control && (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Equal))) {
        Zoom(1);
    } else if (key->matches(QKeySequence::ZoomOut) || (control && key->key() == Qt::Key_Minus)) {
        Zoom(-1);
    } else if (object == find_field_ && key->matches(QKeySequence::FindNext)) {
        FindNext(false, false);
    } else if (object == find_field_ &&
               (key->matches(QKeySequence::FindPrevious) ||
                ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                 (key->modifiers() & Qt::ShiftModifier)))) {
        FindNext(true, false);
    } else if (object == find_field_ && key->key() == Qt::Key_Escape) {
        find_bar_->hide();
        view_->setFocus(Qt::OtherFocusReason);
    } else {
        return QWidget::eventFilter(object, event);
    }
    return true;
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (on_close_) on_close_();
}

}  // namespace win::qt
