/*
 * Turns a listing run into what is shown of it: the header and summary strings, the line texts and
 * the backgrounds of changed parts. Bytes of a line are decoded with that line's own encoding,
 * names through FromName. MarksOf measures on the same decoding that TextOf returns, so with a
 * shift of 0 its ranges index that string.
 */
#include "run_texts.h"

#include <QTextCharFormat>

#include "internal.h"
#include "win/text.h"

namespace win::qt {

QColor DeletedGround() { return QColor(255, 222, 222); }
QColor AddedGround() { return QColor(222, 255, 222); }
QColor DeletedMark() { return QColor(0xFF, 0xB4, 0xB4); }
QColor AddedMark() { return QColor(0xB4, 0xF0, 0xB4); }
QColor HeaderGround() { return QColor(232, 232, 240); }
QColor FillerGround() { return QColor(240, 240, 240); }

QString HeaderText(const ListingRun& run) {
    return FromName(run.OldName()) + QStringLiteral(" → ") + FromName(run.NewName());
}

QString SummaryText(const ListingRun& run) {
    if (run.Deleted() == 0 && run.Added() == 0) return QStringLiteral("相違なし");
    return QStringLiteral("削除 %1 行・追加 %2 行").arg(run.Deleted()).arg(run.Added());
}

namespace {
QString Decoded(std::string_view bytes, TextEncoding encoding) {
    return QString::fromStdString(DecodeToUtf8(bytes, encoding));
}
}  // namespace

QString LineText(const ListingRun& run, const ListedLine& line) {
    return Decoded(run.Line(line), line.encoding);
}

QString TextOf(const ListingRun& run, const ListedLine& line) {
    return Decoded(run.Text(line), line.encoding);
}

// shift is added to each start, for a layout where the text begins that many UTF-16 units in. A
// line without a partner gets no marks.
QList<QTextLayout::FormatRange> MarksOf(const ListingRun& run, std::size_t i, int shift) {
    QList<QTextLayout::FormatRange> ranges;
    const std::ptrdiff_t partner = PartnerOf(run, i);
    if (partner < 0) return ranges;
    const ListedLine& line = run[i];
    const bool deleted = line.kind == LineKind::kDeleted;
    const ChangedSpans& changed = run.Changes(i);
    const auto& spans = deleted ? changed.old_spans : changed.new_spans;
    if (spans.empty()) return ranges;
    QTextCharFormat format;
    format.setBackground(deleted ? DeletedMark() : AddedMark());
    // Byte offsets become UTF-16 offsets by decoding the text up to each span, piece by piece.
    const std::string_view text = run.Text(line);
    std::size_t byte = 0;
    int unit = 0;
    // Spans must ascend without overlap and cut between characters, since byte only moves forward
    // and each piece is decoded alone. For UTF-8 "あb" with span 3 to 4, the three bytes before it
    // give one unit: start shift + 1, length 1.
    for (const ByteSpan& span : spans) {
        unit +=
            static_cast<int>(Decoded(text.substr(byte, span.begin - byte), line.encoding).size());
        const int length = static_cast<int>(
            Decoded(text.substr(span.begin, span.end - span.begin), line.encoding).size());
        ranges.append({shift + unit, length, format});
        unit += length;
        byte = span.end;
    }
    return ranges;
}

}  // namespace win::qt
