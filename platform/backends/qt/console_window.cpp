/*
 * Gathers the printed listing and shows it as one text or side by side, with search, stepping
 * through changes, zoom and saving. Bytes come in through Append, and compared lines through the
 * ListingRun that BeginRun hands out; both only queue a Flush, which later decodes the new part
 * and puts it into the text view. The raw bytes are also kept in listing_, which is what gets
 * saved. Each text block of a run's line carries an index into refs_, and through it marking and
 * search get back from the text to the run. Change numbers count from 1 across all runs, with 0
 * for none chosen yet.
 */
#include "console_window.h"

#include <QApplication>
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
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "internal.h"
#include "run_texts.h"
#include "side_by_side_view.h"
#include "win/text.h"
#include "win/win.h"

namespace win::qt {
namespace {

QFont ConsoleFont() {
    // Noto Sans Mono CJK draws a Japanese character exactly two columns wide, so the listing's
    // columns line up.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies(
        {QStringLiteral("Noto Sans Mono CJK JP"), font.family(), QStringLiteral("monospace")});
    // The hint steers the choice of a substitute when none of the named families is installed.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// Limits in points, kept by Zoom.
constexpr int kSmallestFont = 6;
constexpr int kLargestFont = 48;

}  // namespace

// Text printed outside a run takes its ground from its listing mark.
static ConsoleWindow::Ground GroundAt(const QString& text, qsizetype at) {
    using Ground = ConsoleWindow::Ground;
    // A mark is four characters at the start of a line: "!AD 12" is added ground and "!DL 12"
    // deleted. A shorter rest of the text is turned away first, so that the indexing stays within
    // it.
    if (text.size() - at < 4 || text[at] != QLatin1Char('!') || text[at + 3] != QLatin1Char(' '))
        return Ground::kOther;
    QStringView mark = QStringView(text).mid(at + 1, 2);
    if (mark == QLatin1String("DL")) return Ground::kDeleted;
    if (mark == QLatin1String("AD")) return Ground::kAdded;
    return Ground::kOther;
}

namespace {

const QTextBlockFormat& FormatOf(ConsoleWindow::Ground ground) {
    // The ground's numeric value is the index here, so the order of this array must follow that of
    // the enum: other, deleted, added, header. The formats are built on the first call, and the
    // references stay good afterwards.
    static const std::array<QTextBlockFormat, 4> formats = [] {
        QTextBlockFormat deleted, added, header;
        deleted.setBackground(DeletedGround());
        added.setBackground(AddedGround());
        header.setBackground(HeaderGround());
        return std::array<QTextBlockFormat, 4>{QTextBlockFormat(), deleted, added, header};
    }();
    return formats[static_cast<int>(ground)];
}

ConsoleWindow::Ground GroundOf(LineKind kind) {
    using Ground = ConsoleWindow::Ground;
    return kind == LineKind::kDeleted ? Ground::kDeleted
           : kind == LineKind::kAdded ? Ground::kAdded
                                      : Ground::kOther;
}

}  // namespace

QColor ConsoleWindow::DeletedColour() { return DeletedGround(); }
QColor ConsoleWindow::AddedColour() { return AddedGround(); }

// Qt parents own the child widgets, so nothing here is deleted by hand. find_bar_ and stack_ are
// parents of other members and must be initialized before them; that order comes from the member
// declarations in the class, not from this list.
ConsoleWindow::ConsoleWindow(std::function<void()> on_close)
    : view_(new QPlainTextEdit(this)),
      find_bar_(new QWidget(this)),
      find_field_(new QLineEdit(find_bar_)),
      find_status_(new QLabel(find_bar_)),
      stack_(new QStackedWidget(this)),
      side_(new SideBySideView(stack_)),
      status_(new QLabel(this)),
      on_close_(std::move(on_close)) {
    setWindowTitle(QStringLiteral("QIMW"));
    // The window stays inactive: it never takes the focus from the dialog.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_->addWidget(view_);
    stack_->addWidget(side_);
    layout->addWidget(stack_);
    layout->addWidget(find_bar_);
    layout->addWidget(status_);
    status_->setContentsMargins(4, 1, 4, 1);
    // The view gets the address of the vector itself, which BeginRun goes on filling.
    side_->SetRuns(&runs_);
    side_->SetFont(ConsoleFont());
    side_->installEventFilter(this);
    // Changed characters are marked as lines come into sight.
    connect(view_, &QPlainTextEdit::updateRequest, this, [this] { MarkLinesInSight(); });
    view_->setReadOnly(true);
    // Otherwise the document would record each insertion for undo, and a long listing would be
    // held in that history too.
    view_->setUndoRedoEnabled(false);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(ConsoleFont());
    // Key presses in either view or in the search field reach eventFilter before the widget
    // itself, so the shortcuts work wherever the focus is.
    view_->installEventFilter(this);

    auto* bar = new QHBoxLayout(find_bar_);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(new QLabel(QStringLiteral("検索："), find_bar_));
    bar->addWidget(find_field_, 1);
    bar->addWidget(find_status_);
    find_field_->installEventFilter(this);
    // Typing searches again from the start of the present match, while Return goes on to the one
    // after it.
    connect(find_field_, &QLineEdit::textEdited, this, [this] { FindNext(false, true); });
    connect(find_field_, &QLineEdit::returnPressed, this, [this] { FindNext(false, false); });
    find_bar_->hide();

    // The view chosen last time, as SetSideBySide wrote it. The page is set directly, since there
    // is nothing to flush or to write back yet.
    char kept[8] = {};
    GetPrivateProfileString(kProfileSection, kProfileKey, "0", kept, sizeof kept, "QIMW.INI");
    if (kept[0] == '1') stack_->setCurrentWidget(side_);
    UpdateStatus();

    QFontMetrics metrics(view_->font());
    // Room for 82 columns and 25 lines, with the scroll bars added so that they take nothing from
    // the text.
    resize(metrics.horizontalAdvance(QString(82, QLatin1Char('M'))) +
               view_->verticalScrollBar()->sizeHint().width(),
           metrics.lineSpacing() * 25 + view_->horizontalScrollBar()->sizeHint().height());
}

// The raw bytes go into listing_ in both cases. While a run is open they must stay out of
// pending_, or its lines would appear twice. Neighbouring writes in one encoding share an entry:
// encodings A, A, B make two entries.
void ConsoleWindow::Append(std::string_view bytes, TextEncoding encoding) {
    listing_.append(bytes);
    // A run's lines are shown from the run.
    if (run_open_) {
        QueueFlush();
        return;
    }
    if (pending_.empty() || pending_.back().encoding != encoding)
        pending_.push_back({encoding, std::string()});
    pending_.back().bytes.append(bytes);
    QueueFlush();
}

// However many writes come before the event loop turns, one timer serves them all, and the text is
// laid out once.
void ConsoleWindow::QueueFlush() {
    if (flush_queued_) return;
    flush_queued_ = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
}

void ConsoleWindow::Flush() {
    // Cleared before the work, so that anything queued from here on gets a timer of its own. A
    // timer left over from a direct call finds nothing new and does no harm.
    flush_queued_ = false;
    // The last run's lines come before whatever was printed after it.
    if (!runs_.empty()) ShowRunLines();
    if (pending_.empty()) return;
    // Each run is decoded by its own encoding; only the last may end in a character cut short,
    // which waits for the rest of its bytes.
    std::string utf8;
    for (std::size_t k = 0; k + 1 < pending_.size(); ++k)
        utf8 += DecodeToUtf8(pending_[k].bytes, pending_[k].encoding);
    Pending& last = pending_.back();
    // With three bytes of a two-byte encoding, the first two are shown and the third stays. It is
    // joined to the next write if that has the same encoding.
    std::size_t n = WholeCharacters(last.bytes, last.encoding);
    utf8 += DecodeToUtf8(std::string_view(last.bytes).substr(0, n), last.encoding);
    last.bytes.erase(0, n);
    if (last.bytes.empty()) {
        pending_.clear();
    } else {
        // The entries before the last have been decoded in full, so just the cut character is
        // carried over.
        pending_.erase(pending_.begin(), pending_.end() - 1);
    }
    if (utf8.empty()) return;
    Insert(QString::fromStdString(utf8));
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

// Lines go in as runs of one kind: a block made by a line end inside a text takes the format of
// the block it was split from, so a run needs its format once, given by the line end before it.
void ConsoleWindow::Insert(const QString& text, const std::vector<Ground>* grounds) {
    // Text is added at the end of the document through a cursor of its own, so the user's
    // selection is left alone. grounds has one entry per line of the text; lines beyond it are
    // plain. Without grounds, each line's mark decides.
    QTextCursor cursor(view_->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    qsizetype at = 0;
    std::size_t line = 0;
    auto ground_at = [&](qsizetype from, std::size_t number) {
        if (grounds == nullptr) return GroundAt(text, from);
        return number < grounds->size() ? (*grounds)[number] : Ground::kOther;
    };
    while (at < text.size()) {
        // The rest of a line begun by an earlier batch keeps the format of its block.
        bool line_start = cursor.block().length() == 1;
        Ground kind = ground_at(at, line);
        // The empty block left by the batch before was made plain, before its line was known; here
        // it gets its real format.
        if (line_start && cursor.blockFormat() != FormatOf(kind))
            cursor.setBlockFormat(FormatOf(kind));
        qsizetype end = at;
        // Takes in following lines while their ground stays the same. For "a\nb\n!AD c\n" the
        // first stretch ends at 4, so "a\nb" goes in as one text and the next block is made with
        // the added ground. The rest of a line begun earlier goes in alone, since its block's
        // ground need not be that of the lines after it.
        while (end < text.size()) {
            qsizetype line_end = text.indexOf(QLatin1Char('\n'), end);
            end = line_end < 0 ? text.size() : line_end + 1;
            if (line_end >= 0) ++line;
            if (!line_start || end >= text.size() || ground_at(end, line) != kind) break;
        }
        bool ends_line = text[end - 1] == QLatin1Char('\n');
        // The final line end is left out, because insertBlock makes it, with the format of the
        // line that follows.
        cursor.insertText(text.mid(at, end - at - (ends_line ? 1 : 0)));
        if (ends_line)
            cursor.insertBlock(FormatOf(end < text.size() ? ground_at(end, line) : Ground::kOther));
        at = end;
    }
    cursor.endEditBlock();
}

// Flush has to come before the new run is added: ShowRunLines looks at the last run alone, so
// lines or a summary of the run before would be left out for good. The returned pointer stays good
// while runs_ grows, since the vector holds pointers; the window keeps ownership.
ListingRun* ConsoleWindow::BeginRun(std::string_view old_name, std::string_view new_name) {
    // What was printed before the run goes first.
    Flush();
    // The user who starts a run wants its changes next.
    changes_before_ = 0;
    // With 3 and 4 changes in the earlier runs this is 7, so a first step forward goes to change 8
    // and a first step back to 7.
    for (const auto& run : runs_) changes_before_ += static_cast<int>(run->Hunks().size());
    change_ = 0;
    // The index is that of the run added next, and the empty range marks no change.
    side_->SetCurrentHunk(runs_.size(), 0, 0);
    runs_.push_back(std::make_unique<ListingRun>(std::string(old_name), std::string(new_name)));
    run_open_ = true;
    run_shown_ = 0;
    header_shown_ = false;
    summary_shown_ = false;
    QueueFlush();
    return runs_.back().get();
}

void ConsoleWindow::EndRun() {
    run_open_ = false;
    QueueFlush();
}

// Adds what is new since the last call: the header once, the lines from run_shown_ on, and the
// summary once the run has ended. runs_ must not be empty.
void ConsoleWindow::ShowRunLines() {
    const ListingRun& run = *runs_.back();
    const bool summary = run.Ended() && !summary_shown_;
    // Flush calls this for as long as the window lives, mostly with nothing to add.
    if (header_shown_ && run_shown_ == run.Size() && !summary) return;
    QTextDocument* document = view_->document();
    if (!header_shown_) {
        header_shown_ = true;
        // The header needs a block of its own, so a line left open by earlier text is ended first.
        if (!document->lastBlock().text().isEmpty()) Insert(QStringLiteral("\n"));
        // The block number of the header. ShowChange counts lines from it, so each line of the run
        // must stay exactly one block.
        run_blocks_.push_back(document->blockCount() - 1);
        const std::vector<Ground> header = {Ground::kHeader};
        Insert(HeaderText(run) + QLatin1Char('\n'), &header);
    }
    const auto run_index = static_cast<std::uint32_t>(runs_.size() - 1);
    QString text;
    std::vector<Ground> grounds;
    // Lines of one encoding are decoded together.
    std::string bytes;
    auto decode = [&](std::size_t from, std::size_t to) {
        if (from == to) return;
        bytes.clear();
        for (std::size_t i = from; i < to; ++i) bytes.append(run.Line(run[i])).push_back('\n');
        text += QString::fromStdString(DecodeToUtf8(bytes, run[from].encoding));
    };
    const std::size_t first = run_shown_;
    std::size_t from = first;
    // Encodings A, A, B give decode(0, 2) in the loop and decode(2, 3) after it. grounds gets one
    // entry per line whatever the encoding, in step with the line ends in text.
    for (std::size_t i = first; i < run.Size(); ++i) {
        if (run[i].encoding != run[from].encoding) {
            decode(from, i);
            from = i;
        }
        grounds.push_back(GroundOf(run[i].kind));
    }
    decode(from, run.Size());
    if (summary) {
        text += SummaryText(run) + QLatin1Char('\n');
        grounds.push_back(Ground::kHeader);
        summary_shown_ = true;
    }
    run_shown_ = run.Size();
    // The empty last block, where the first new line will go; it must be read before Insert adds
    // more.
    const int first_block = document->blockCount() - 1;
    Insert(text, &grounds);
    QTextBlock block = document->findBlockByNumber(first_block);
    for (std::size_t i = first; i < run.Size() && block.isValid(); ++i, block = block.next()) {
        // The state is twice the index into refs_, leaving the lowest bit free to say that the
        // line has been marked. Index 5 gives 10, and 11 once marked; halving either gives 5.
        // Headers, summaries and other text keep Qt's default of -1.
        block.setUserState(static_cast<int>(2 * refs_.size()));
        refs_.push_back({run_index, static_cast<std::uint32_t>(i)});
    }
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    // The side-by-side rows are laid out when that view is shown.
    if (SideBySide()) {
        // The rows must be laid out anew before RowCount can tell where the end is.
        side_->Refresh();
        side_->ShowRow(side_->RowCount());
    }
    UpdateStatus();
}

// Runs at each update of the view, so it must be cheap: just the blocks between the top and bottom
// edges are looked at, and each is worked out once. marking_ turns away a call that arrives while
// another is at work.
void ConsoleWindow::MarkLinesInSight() {
    if (marking_ || refs_.empty()) return;
    marking_ = true;
    QTextBlock block = view_->cursorForPosition(QPoint(0, 0)).block();
    const QTextBlock last =
        view_->cursorForPosition(QPoint(0, view_->viewport()->height())).block();
    for (; block.isValid(); block = block.next()) {
        const int state = block.userState();
        if (state >= 0 && (state & 1) == 0 && static_cast<std::size_t>(state / 2) < refs_.size()) {
            // Set even when there turn out to be no marks, so that such a line is not compared
            // again.
            block.setUserState(state | 1);
            const LineRef ref = refs_[static_cast<std::size_t>(state / 2)];
            const ListingRun& run = *runs_[ref.run];
            auto marks = MarksOf(run, ref.line, run[ref.line].text_at);
            if (!marks.isEmpty()) block.layout()->setFormats(marks);
        }
        if (block == last) break;
    }
    marking_ = false;
}

bool ConsoleWindow::SideBySide() const { return stack_->currentWidget() == side_; }

// Flush comes first, so that the view switched to has everything printed so far. Refresh must come
// before any row is asked for, as the rows are not kept up while the text view is shown.
void ConsoleWindow::SetSideBySide(bool on) {
    if (on == SideBySide()) return;
    Flush();
    stack_->setCurrentWidget(on ? static_cast<QWidget*>(side_) : view_);
    WritePrivateProfileString(kProfileSection, kProfileKey, on ? "1" : "0", "QIMW.INI");
    if (on) side_->Refresh();
    // The change moved to last stays in sight.
    if (change_ > 0) {
        ShowChange();
    } else if (on) {
        side_->ShowRow(side_->RowCount());
    }
    stack_->currentWidget()->setFocus(Qt::OtherFocusReason);
}

void ConsoleWindow::MoveToChange(bool backward) {
    Flush();
    std::size_t total = 0;
    for (const auto& run : runs_) total += run->Hunks().size();
    if (total == 0) {
        UpdateStatus();
        return;
    }
    // With no change chosen yet, counting starts at the border between the earlier runs and the
    // latest one.
    const int next =
        change_ == 0 ? changes_before_ + (backward ? 0 : 1) : change_ + (backward ? -1 : 1);
    if (next < 1 || next > static_cast<int>(total)) {
        QApplication::beep();  // none before the first or after the last
        UpdateStatus();
        return;
    }
    change_ = next;
    ShowChange();
}

// Needs change_ between 1 and the total, or the search for its run would go past the end of runs_.
// With 3 and 4 changes and change_ 5, k starts at 4, drops to 1 in the second run, and so names
// that run's second change. Runs without changes are stepped over.
void ConsoleWindow::ShowChange() {
    std::size_t k = static_cast<std::size_t>(change_ - 1);
    std::size_t r = 0;
    while (k >= runs_[r]->Hunks().size()) k -= runs_[r++]->Hunks().size();
    const std::size_t line = runs_[r]->Hunks()[k].first;
    const Hunk& hunk = runs_[r]->Hunks()[k];
    side_->SetCurrentHunk(r, hunk.first, hunk.end);
    if (SideBySide()) {
        side_->ShowRow(side_->RowOfLine(r, line));
    } else {
        // The hunk's first line is selected, so that the eye finds it.
        const int number = run_blocks_[r] + 1 + static_cast<int>(line);
        QTextBlock block = view_->document()->findBlockByNumber(number);
        if (block.isValid()) {
            QTextCursor cursor(block);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            view_->setTextCursor(cursor);
            // The scroll bar counts lines here, so three lines stay in sight above the change.
            view_->verticalScrollBar()->setValue(std::max(0, number - 3));
        }
    }
    UpdateStatus();
}

QString ConsoleWindow::StatusText() const { return status_->text(); }

void ConsoleWindow::UpdateStatus() {
    std::size_t total = 0;
    for (const auto& run : runs_) total += run->Hunks().size();
    status_->setText(QStringLiteral("変更 %1 / %2").arg(change_).arg(total));
}

// Writes the bytes as printed, in their own encodings, with a carriage return before each line
// feed. Returns an empty text on success, else the reason. QSaveFile replaces the target at
// commit, so a failed save leaves a file already there as it was.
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
    // Both values are filled in by one call, so a "%2" within a file name is shown as it stands.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("コンソールの内容を保存"),
                    QStringLiteral("ファイル(%1)に保存出来ません\n%2").arg(name, problem),
                    QMessageBox::NoButton, this);
    // A file name that looks like markup is then shown letter for letter.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.exec();
}

void ConsoleWindow::ShowFindBar() {
    find_bar_->show();
    find_field_->setFocus(Qt::ShortcutFocusReason);
    find_field_->selectAll();
}

// Searches the text view's document whichever view is shown. With again, the search starts at the
// beginning of the present match: when "ab" was found at 40, typing "abc" tries 40 first instead
// of jumping ahead.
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
        // One more try from the far edge, so the search wraps around.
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
    // Side by side, the row of the line found comes into sight: the listing holds the same text.
    const int state = found.block().userState();
    if (SideBySide() && state >= 0 && static_cast<std::size_t>(state / 2) < refs_.size()) {
        const LineRef ref = refs_[static_cast<std::size_t>(state / 2)];
        side_->ShowRow(side_->RowOfLine(ref.run, ref.line));
    }
}

void ConsoleWindow::Zoom(int steps) {
    QFont font = view_->font();
    // At a limit the clamped size equals the present one, and neither view is laid out again.
    int size = std::clamp(font.pointSize() + steps, kSmallestFont, kLargestFont);
    if (size == font.pointSize()) return;
    font.setPointSize(size);
    view_->setFont(font);
    side_->SetFont(font);
}

// Returning true keeps the key from the widget; what is not matched goes on to it. That is how a
// plain Return in the search field still reaches returnPressed.
bool ConsoleWindow::eventFilter(QObject* object, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(object, event);
    auto* key = static_cast<QKeyEvent*>(event);
    bool control = key->modifiers() & Qt::ControlModifier;
    const bool alt = key->modifiers() & Qt::AltModifier;
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    if (key->key() == Qt::Key_F8 && !control && !alt) {
        MoveToChange(shift);
    } else if (alt && !control && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
        MoveToChange(key->key() == Qt::Key_Up);
    } else if (control && !alt && key->key() == Qt::Key_T) {
        SetSideBySide(!SideBySide());
    } else if (key->matches(QKeySequence::Find)) {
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
        stack_->currentWidget()->setFocus(Qt::OtherFocusReason);
    } else {
        return QWidget::eventFilter(object, event);
    }
    return true;
}

// Closing hides the window but does not destroy it: its text and runs remain for the next time it
// is shown. What closing means for the program is left to the callback.
void ConsoleWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (on_close_) on_close_();
}

}  // namespace win::qt
