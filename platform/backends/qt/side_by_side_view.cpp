/*
 * Lays the runs out as a flat list of rows and paints those in sight. Refresh brings entries_ (one
 * per row) and places_ (one per run) up to the runs, then sets the scroll bars, whose ranges
 * follow from the row count, the font and the viewport's size. An entry holds only indexes, so Row
 * fetches texts, colours and marks from the run each time a row is painted or asked for. The
 * vertical bar counts rows and the horizontal one pixels, and painting takes its position from the
 * bars alone. The runs must therefore outlive the view's use of them, and Refresh must follow when
 * they grow.
 */
#include "side_by_side_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "run_texts.h"

namespace win::qt {
namespace {

// Columns of a line number and the blank behind it.
constexpr int kNumberColumns = 6;
// The widest text a line can show: 249 bytes, a column each at most.
constexpr int kTextColumns = 250;

// The text with its tabs as blanks to the next multiple of eight, the ranges moved with it.
void ExpandTabs(QString& text, QList<QTextLayout::FormatRange>& ranges) {
    // Text without a tab keeps its ranges as they are, since no position moves.
    if (!text.contains(QLatin1Char('\t'))) return;
    QString out;
    // Maps each position of the old text to its position in the new one, with one more for the
    // end, because a range may end behind the last character. For "a\tb" it becomes 0, 1, 8, 9, so
    // a range over the tab alone (start 1, length 1) turns into start 1, length 7.
    std::vector<int> at(static_cast<std::size_t>(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        at[static_cast<std::size_t>(i)] = static_cast<int>(out.size());
        if (text[i] == QLatin1Char('\t')) {
            // A tab that already stands at a multiple of eight still gives eight blanks, and one
            // at column 5 gives three. Columns are counted in the expanded text, so earlier tabs
            // are allowed for.
            out += QString(8 - out.size() % 8, QLatin1Char(' '));
        } else {
            out += text[i];
        }
    }
    at.back() = static_cast<int>(out.size());
    for (auto& range : ranges) {
        // The end is looked up before start is overwritten, as both lookups need the old
        // positions.
        const int end = at[static_cast<std::size_t>(range.start + range.length)];
        range.start = at[static_cast<std::size_t>(range.start)];
        range.length = end - range.start;
    }
    text = out;
}

}  // namespace

SideBySideView::SideBySideView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Takes the keyboard focus by Tab and by click, without which keyPressEvent would get no keys.
    setFocusPolicy(Qt::StrongFocus);
    // The rows paint their own grounds; this white fill is what shows below the last row.
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(palette);
}

void SideBySideView::SetFont(const QFont& font) {
    setFont(font);
    viewport()->setFont(font);
    // Row height and column width come from the font, so the ranges are worked out again after it
    // is set.
    UpdateScrollBars();
    viewport()->update();
}

void SideBySideView::Refresh() {
    // The rows come first, as the vertical range is taken from their number.
    Rebuild();
    UpdateScrollBars();
    viewport()->update();
}

// Runs that have ended keep their rows; the last one is laid out again as it grows.
void SideBySideView::Rebuild() {
    if (runs_ == nullptr) return;
    // Drops runs from the back until one is found that has ended and still has the number of lines
    // laid out. The size test stands first so that the index into runs_ stays in range. With three
    // runs of which the last is growing, only the third is dropped and laid out again.
    while (!places_.empty() && (places_.size() > runs_->size() || !places_.back().ended ||
                                places_.back().lines != (*runs_)[places_.size() - 1]->Size())) {
        // A run's entries lie together and the last run's come last, so cutting at its first entry
        // removes just that run.
        entries_.resize(places_.back().first_entry);
        places_.pop_back();
    }
    for (std::size_t r = places_.size(); r < runs_->size(); ++r) {
        const ListingRun& run = *(*runs_)[r];
        // Recorded before the entries are added, so that first_entry is the index of the run's
        // header.
        places_.push_back({entries_.size(), run.Size(), run.Ended()});
        entries_.push_back({Kind::kHeader, r});
        for (const SideBySideRow& row : SideBySideRows(run))
            entries_.push_back({Kind::kLine, r, row.left, row.right});
        // A run still going has no summary row; it gets one when it is laid out again after its
        // end.
        if (run.Ended()) entries_.push_back({Kind::kSummary, r});
    }
}

int SideBySideView::RowCount() const { return static_cast<int>(entries_.size()); }

SideBySideView::RowText SideBySideView::Row(int row) const {
    RowText shown;
    // A row out of range gives an empty RowText, not an error.
    if (row < 0 || row >= RowCount()) return shown;
    const Entry& entry = entries_[static_cast<std::size_t>(row)];
    const ListingRun& run = *(*runs_)[entry.run];
    if (entry.kind != Kind::kLine) {
        shown.whole = true;
        shown.left.text = entry.kind == Kind::kHeader ? HeaderText(run) : SummaryText(run);
        shown.left.ground = HeaderGround();
        return shown;
    }
    auto fill = [&](Side& side, std::ptrdiff_t index, bool left) {
        // A negative index means that this side has no line: it stays without number and text and
        // gets the filler ground.
        if (index < 0) {
            side.ground = FillerGround();
            return;
        }
        const auto i = static_cast<std::size_t>(index);
        const ListedLine& line = run[i];
        side.number = QString::number(left ? line.old_line : line.new_line);
        side.text = TextOf(run, line);
        side.ground = line.kind == LineKind::kDeleted ? DeletedGround()
                      : line.kind == LineKind::kAdded ? AddedGround()
                                                      : QColor(Qt::white);
        // The marks refer to the text with its tabs still in it, so they are fetched before
        // ExpandTabs changes both together. The shift is 0 because the text here has nothing put
        // in front of it.
        side.marks = MarksOf(run, i, 0);
        ExpandTabs(side.text, side.marks);
    };
    fill(shown.left, entry.left, true);
    fill(shown.right, entry.right, false);
    return shown;
}

int SideBySideView::RowOfLine(std::size_t run, std::size_t line) const {
    if (run >= places_.size()) return -1;
    // A run's rows reach up to the next run's header, or to the end of the list for the last run.
    const std::size_t end =
        run + 1 < places_.size() ? places_[run + 1].first_entry : entries_.size();
    const auto wanted = static_cast<std::ptrdiff_t>(line);
    // Header and summary entries hold -1 on both sides and so cannot match a line's index.
    for (std::size_t e = places_[run].first_entry; e < end; ++e)
        if (entries_[e].left == wanted || entries_[e].right == wanted) return static_cast<int>(e);
    return -1;
}

int SideBySideView::RowsInSight() const {
    // Counts whole rows only, so that the last row can be scrolled fully into sight: a height of
    // 410 with rows of 20 gives 20. The result is at least 1 even for a viewport lower than a row.
    return std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()));
}

int SideBySideView::FirstRow() const { return verticalScrollBar()->value(); }

void SideBySideView::ShowRow(int row) {
    // Leaves three rows above as context: row 10 puts row 7 on top, row 1 puts row 0 there. The
    // scroll bar itself limits the value to its maximum near the end.
    verticalScrollBar()->setValue(std::max(0, row - 3));
    viewport()->update();
}

void SideBySideView::SetCurrentHunk(std::size_t run, std::size_t first, std::size_t end) {
    current_ = {run, static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(end)};
    viewport()->update();
}

void SideBySideView::UpdateScrollBars() {
    const QFontMetrics metrics = fontMetrics();
    // The greatest value is the first row of the last full page: 40 rows with 25 in sight give 15.
    // When all rows fit, the range is 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, RowCount() - RowsInSight()));
    verticalScrollBar()->setPageStep(RowsInSight());
    verticalScrollBar()->setSingleStep(1);
    const int column = metrics.horizontalAdvance(QLatin1Char('0'));
    const int half = viewport()->width() / 2;
    // One column more than the number takes is held back. With columns of 8 pixels and a viewport
    // of 1000, 500 - 56 = 444 pixels remain for text, and the range goes up to 2000 - 444 = 1556.
    const int text_width = half - (kNumberColumns + 1) * column;
    horizontalScrollBar()->setRange(0, std::max(0, kTextColumns * column - text_width));
    horizontalScrollBar()->setPageStep(std::max(1, text_width));
    horizontalScrollBar()->setSingleStep(column * 4);
}

void SideBySideView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void SideBySideView::DrawSide(QPainter& painter, const Side& side, int x0, int x1, int y) const {
    const QFontMetrics metrics = painter.fontMetrics();
    const int height = metrics.lineSpacing();
    const int column = metrics.horizontalAdvance(QLatin1Char('0'));
    painter.fillRect(QRect(x0, y, x1 - x0, height), side.ground);
    const int baseline = y + metrics.ascent();
    if (!side.number.isEmpty()) {
        painter.setPen(Qt::darkGray);
        painter.drawText(QRect(x0, y, (kNumberColumns - 1) * column, height),
                         Qt::AlignRight | Qt::AlignVCenter, side.number);
    }
    const int text_x0 = x0 + kNumberColumns * column;
    painter.save();
    // Keeps text scrolled to the left from running over the number, and long text from running
    // into the other column.
    painter.setClipRect(QRect(text_x0, y, std::max(0, x1 - text_x0), height));
    const int origin = text_x0 - horizontalScrollBar()->value();
    // A Side does not carry its line's kind, so the ground tells which mark colour belongs to it.
    // The two grounds must stay distinct for this to work.
    const QColor mark = side.ground == DeletedGround() ? DeletedMark() : AddedMark();
    for (const auto& range : side.marks) {
        const int from = origin + metrics.horizontalAdvance(side.text.left(range.start));
        const int width = metrics.horizontalAdvance(side.text.mid(range.start, range.length));
        // Painted before the text, which would otherwise be covered, and at least two pixels wide
        // so that a range without width still shows.
        painter.fillRect(QRect(from, y, std::max(width, 2), height), mark);
    }
    painter.setPen(Qt::black);
    painter.drawText(QPoint(origin, baseline), side.text);
    // Takes the clipping off again; the other side and the divider are drawn with the same
    // painter.
    painter.restore();
}

void SideBySideView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetrics metrics = painter.fontMetrics();
    const int height = metrics.lineSpacing();
    const int width = viewport()->width();
    const int half = width / 2;
    const int first = FirstRow();
    // Goes on while a row's top is in sight, so a row cut off at the bottom is drawn too.
    for (int row = first; row < RowCount() && (row - first) * height < viewport()->height();
         ++row) {
        const int y = (row - first) * height;
        const RowText shown = Row(row);
        if (shown.whole) {
            painter.fillRect(QRect(0, y, width, height), shown.left.ground);
            painter.setPen(Qt::black);
            // Whole rows ignore the horizontal scroll bar, so headers and summaries stay put while
            // the lines move.
            painter.drawText(QPoint(4, y + metrics.ascent()), shown.left.text);
            continue;
        }
        DrawSide(painter, shown.left, 0, half - 1, y);
        DrawSide(painter, shown.right, half + 1, width, y);
        painter.setPen(Qt::gray);
        painter.drawLine(half, y, half, y + height);
        const Entry& entry = entries_[static_cast<std::size_t>(row)];
        // With no hunk set, first and end are both -1 and the range is empty. With one set, the -1
        // of a missing side lies below first, so filler does not match.
        auto in_current = [&](std::ptrdiff_t line) {
            return line >= current_.first && line < current_.end;
        };
        // Comes after DrawSide, whose ground would paint over the bar.
        if (entry.run == current_.run && (in_current(entry.left) || in_current(entry.right)))
            painter.fillRect(QRect(0, y, 3, height), Qt::darkBlue);
    }
}

void SideBySideView::keyPressEvent(QKeyEvent* event) {
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    switch (event->key()) {
        case Qt::Key_Up:
            // The scroll bar keeps values within its range, so the steps need no checks of their
            // own.
            v->setValue(v->value() - 1);
            break;
        case Qt::Key_Down:
            v->setValue(v->value() + 1);
            break;
        case Qt::Key_PageUp:
            v->setValue(v->value() - v->pageStep());
            break;
        case Qt::Key_PageDown:
            v->setValue(v->value() + v->pageStep());
            break;
        case Qt::Key_Home:
            v->setValue(0);
            break;
        case Qt::Key_End:
            v->setValue(v->maximum());
            break;
        case Qt::Key_Left:
            h->setValue(h->value() - h->singleStep());
            break;
        case Qt::Key_Right:
            h->setValue(h->value() + h->singleStep());
            break;
        default:
            // Other keys go to the base class, and the return skips the repaint, as nothing has
            // moved here.
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    viewport()->update();
}

}  // namespace win::qt
