// The side-by-side view of the console: every run in two columns, the old file's lines on the
// left and the new file's on the right with their numbers, a deleted run facing the added run
// that replaces it, blank filler where one side has no line, the changed characters marked.
// Both columns scroll together; only the rows in sight are drawn.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <vector>

#include "win/listing.h"

namespace win::qt {

class SideBySideView : public QAbstractScrollArea {
  public:
    explicit SideBySideView(QWidget* parent);

    // The runs shown, in order; each is shown as far as it has lines. Call Refresh when they grow.
    void SetRuns(const std::vector<std::unique_ptr<ListingRun>>* runs) { runs_ = runs; }
    void Refresh();

    // What one row shows: a header or summary across both columns (whole), or a line on each
    // side, each with its number, text, ground and the changed characters' ranges in its text.
    struct Side {
        QString number;
        QString text;
        QColor ground;
        QList<QTextLayout::FormatRange> marks;
    };
    struct RowText {
        bool whole = false;  // the left side's text across the whole row
        Side left;
        Side right;
    };
    int RowCount() const;
    RowText Row(int row) const;
    // The row of line `line` of run `run` (its left or right side), or -1.
    int RowOfLine(std::size_t run, std::size_t line) const;
    // Scrolls so that row stands near the top.
    void ShowRow(int row);
    // The first row in sight.
    int FirstRow() const;
    // The hunk moved to last, lines [first, end) of run `run`: its rows are marked at their left.
    void SetCurrentHunk(std::size_t run, std::size_t first, std::size_t end);
    void SetFont(const QFont& font);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    enum class Kind { kHeader, kLine, kSummary };
    struct Entry {
        Kind kind;
        std::size_t run;
        std::ptrdiff_t left = -1;
        std::ptrdiff_t right = -1;
    };
    void Rebuild();
    void UpdateScrollBars();
    int RowsInSight() const;
    void DrawSide(QPainter& painter, const Side& side, int x0, int x1, int y) const;

    const std::vector<std::unique_ptr<ListingRun>>* runs_ = nullptr;
    std::vector<Entry> entries_;
    // Per run: the first entry and how many lines of it the entries hold.
    struct RunPlace {
        std::size_t first_entry;
        std::size_t lines;
        bool ended;
    };
    std::vector<RunPlace> places_;
    struct Current {
        std::size_t run = 0;
        std::ptrdiff_t first = -1;
        std::ptrdiff_t end = -1;
    } current_;
};

}  // namespace win::qt
