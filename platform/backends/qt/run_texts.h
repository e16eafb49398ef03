// What both views of the console show of a run: its header and summary, its lines' texts, their
// colours and the changed characters, all from the run's model.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTextLayout>

#include "win/listing.h"

namespace win::qt {

// The light grounds of deleted and added lines, the stronger ones of their changed characters,
// the ground of a header or summary, and of blank filler.
QColor DeletedGround();
QColor AddedGround();
QColor DeletedMark();
QColor AddedMark();
QColor HeaderGround();
QColor FillerGround();

// "OLD → NEW", the names as the run was given them.
QString HeaderText(const ListingRun& run);
// 「削除 N 行・追加 M 行」, or 「相違なし」 when nothing was deleted or added.
QString SummaryText(const ListingRun& run);
// The listed line as the console prints it, and the file's text alone.
QString LineText(const ListingRun& run, const ListedLine& line);
QString TextOf(const ListingRun& run, const ListedLine& line);
// The changed characters of line i of the run against the line it faces, as ranges of its
// text's UTF-16 units moved on by shift; none for a line that faces nothing.
QList<QTextLayout::FormatRange> MarksOf(const ListingRun& run, std::size_t i, int shift);

}  // namespace win::qt
