// The model of a run that every view reads: its lines and hunks, the pairing of deleted and added
// lines, and the changed characters of a pair.
#include "win/listing.h"

#include <algorithm>
#include <array>
#include <utility>

namespace win {

ListingRun::ListingRun(std::string old_name, std::string new_name)
    : old_name_(std::move(old_name)), new_name_(std::move(new_name)) {}

void ListingRun::Add(LineKind kind, std::int32_t old_line, std::int32_t new_line,
                     std::string_view listed, std::size_t text_at, TextEncoding encoding,
                     bool new_hunk) {
    ListedLine line;
    line.kind = kind;
    line.encoding = encoding;
    line.old_line = old_line;
    line.new_line = new_line;
    line.offset = static_cast<std::uint32_t>(bytes_.size());
    line.size = static_cast<std::uint16_t>(std::min<std::size_t>(listed.size(), 0xFFFF));
    line.text_at = static_cast<std::uint16_t>(std::min<std::size_t>(text_at, line.size));
    // Each line is kept with its line end, so that lines in a row are the listing's bytes.
    bytes_.append(listed.substr(0, line.size)).push_back('\n');
    if (kind != LineKind::kUnchanged) {
        const bool after_change = !lines_.empty() && lines_.back().kind != LineKind::kUnchanged;
        // Deleted lines come first in a hunk: one after an added line begins the next.
        const bool joins = after_change && !new_hunk &&
                           !(kind == LineKind::kDeleted && lines_.back().kind == LineKind::kAdded);
        if (joins) {
            ++hunks_.back().end;
        } else {
            line.starts_hunk = true;
            hunks_.push_back(Hunk{lines_.size(), lines_.size() + 1});
        }
        ++(kind == LineKind::kDeleted ? deleted_ : added_);
    }
    lines_.push_back(line);
}

std::ptrdiff_t PartnerOf(const ListingRun& run, std::size_t i) { return run.Partner(i); }

std::ptrdiff_t ListingRun::Partner(std::size_t i) const {
    if (i >= lines_.size() || lines_[i].kind == LineKind::kUnchanged) return -1;
    const auto after = std::upper_bound(hunks_.begin(), hunks_.end(), i,
                                        [](std::size_t at, const Hunk& h) { return at < h.first; });
    PairHunk(static_cast<std::size_t>(after - hunks_.begin()) - 1);
    return partners_[i];
}

namespace {

// Hunks with more possible pairs than this are paired in order.
constexpr std::size_t kMostPairsWeighed = 2500;

// How alike two texts are, by the characters they share: the shared bytes of both against all
// their bytes, 0 to 1; below a half they are not taken for one line edited.
// changed: what ChangedCharacters finds for them.
double Likeness(const ListingRun& run, const ListedLine& old_line, const ListedLine& new_line,
                ChangedSpans& changed) {
    const std::string_view a = run.Text(old_line);
    const std::string_view b = run.Text(new_line);
    changed = ChangedCharacters(a, old_line.encoding, b, new_line.encoding);
    if (a.empty() && b.empty()) return 1;
    std::size_t marked = 0;
    for (const ByteSpan& s : changed.old_spans) marked += s.end - s.begin;
    for (const ByteSpan& s : changed.new_spans) marked += s.end - s.begin;
    const std::size_t total = a.size() + b.size();
    const double shared = static_cast<double>(total - marked) / static_cast<double>(total);
    return shared >= 0.5 ? shared : 0;
}

}  // namespace

void ListingRun::PairHunk(std::size_t h) const {
    if (paired_size_.size() < hunks_.size()) paired_size_.resize(hunks_.size(), 0);
    if (partners_.size() < lines_.size()) partners_.resize(lines_.size(), -1);
    const Hunk& hunk = hunks_[h];
    if (paired_size_[h] == hunk.end - hunk.first) return;
    paired_size_[h] = hunk.end - hunk.first;
    std::size_t d = hunk.first;
    while (d < hunk.end && lines_[d].kind == LineKind::kDeleted) ++d;
    const std::size_t deleted = d - hunk.first;
    const std::size_t added = hunk.end - d;
    const std::size_t first_added = d;
    for (std::size_t i = hunk.first; i < hunk.end; ++i) {
        partners_[i] = -1;
        changes_.erase(i);
    }
    auto pair = [&](std::size_t k, std::size_t l) {
        partners_[hunk.first + k] = static_cast<std::int32_t>(first_added + l);
        partners_[first_added + l] = static_cast<std::int32_t>(hunk.first + k);
    };
    if (deleted * added > kMostPairsWeighed) {
        for (std::size_t k = 0; k < std::min(deleted, added); ++k) pair(k, k);
        return;
    }
    // best[k][l]: the most likeness pairs among the first k deleted and l added lines can have.
    const std::size_t width = added + 1;
    std::vector<double> likeness(deleted * added);
    std::vector<ChangedSpans> found(deleted * added);
    std::vector<double> best((deleted + 1) * width, 0);
    for (std::size_t k = 1; k <= deleted; ++k) {
        for (std::size_t l = 1; l <= added; ++l) {
            double& like = likeness[(k - 1) * added + (l - 1)];
            like = Likeness(*this, lines_[hunk.first + k - 1], lines_[first_added + l - 1],
                            found[(k - 1) * added + (l - 1)]);
            double b = std::max(best[(k - 1) * width + l], best[k * width + l - 1]);
            if (like > 0) b = std::max(b, best[(k - 1) * width + l - 1] + like);
            best[k * width + l] = b;
        }
    }
    // Back from the end: a pair wherever it made the best.
    std::size_t k = deleted;
    std::size_t l = added;
    while (k > 0 && l > 0) {
        const double like = likeness[(k - 1) * added + (l - 1)];
        if (like > 0 && best[k * width + l] == best[(k - 1) * width + l - 1] + like) {
            // The pair's changed characters are kept, found as they were weighed.
            changes_[hunk.first + k - 1] = std::move(found[(k - 1) * added + (l - 1)]);
            pair(--k, --l);
        } else if (best[k * width + l] == best[(k - 1) * width + l]) {
            --k;
        } else {
            --l;
        }
    }
}

const ChangedSpans& ListingRun::Changes(std::size_t i) const {
    static const ChangedSpans kNone;
    const std::ptrdiff_t partner = Partner(i);
    if (partner < 0) return kNone;
    const std::size_t deleted =
        lines_[i].kind == LineKind::kDeleted ? i : static_cast<std::size_t>(partner);
    const std::size_t added = deleted == i ? static_cast<std::size_t>(partner) : i;
    auto found = changes_.find(deleted);
    if (found == changes_.end()) {
        const ListedLine& a = lines_[deleted];
        const ListedLine& b = lines_[added];
        found =
            changes_.emplace(deleted, ChangedCharacters(Text(a), a.encoding, Text(b), b.encoding))
                .first;
    }
    return found->second;
}

std::vector<SideBySideRow> SideBySideRows(const ListingRun& run) {
    std::vector<SideBySideRow> rows;
    rows.reserve(run.Size());
    std::size_t i = 0;
    const auto& hunks = run.Hunks();
    auto next = hunks.begin();
    while (i < run.Size()) {
        if (next == hunks.end() || i < next->first) {
            // An unchanged line stands on both sides.
            const auto at = static_cast<std::ptrdiff_t>(i);
            rows.push_back({at, at});
            ++i;
            continue;
        }
        // Lines that face nothing stand against filler, deleted ones first; pairs face each other.
        std::size_t del = next->first;
        std::size_t add = del;
        while (add < next->end && run[add].kind == LineKind::kDeleted) ++add;
        const std::size_t first_added = add;
        while (del < first_added || add < next->end) {
            if (del < first_added && run.Partner(del) < 0) {
                rows.push_back({static_cast<std::ptrdiff_t>(del++), -1});
            } else if (add < next->end && run.Partner(add) < 0) {
                rows.push_back({-1, static_cast<std::ptrdiff_t>(add++)});
            } else {
                rows.push_back(
                    {static_cast<std::ptrdiff_t>(del++), static_cast<std::ptrdiff_t>(add++)});
            }
        }
        i = next->end;
        ++next;
    }
    return rows;
}

std::size_t CharacterSize(std::string_view text, std::size_t at, TextEncoding encoding) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t left = text.size() - at;
    if (encoding == TextEncoding::kCp932) return IsCp932LeadByte(lead) && left > 1 ? 2 : 1;
    std::size_t size = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 1;
    if (size > left) return 1;
    for (std::size_t k = 1; k < size; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    return size;
}

namespace {

// A text cut into characters: each one's bytes packed into a code for comparing, and where it
// begins (one entry more, for the end).
struct Characters {
    std::array<std::uint32_t, 256> code;
    std::array<std::uint16_t, 257> at;
    int count = 0;

    // False for a text too long to hold.
    bool Cut(std::string_view text, TextEncoding encoding) {
        count = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            if (count == static_cast<int>(code.size())) return false;
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                code[count] = byte | (1u << 29);
                at[count] = static_cast<std::uint16_t>(i);
                ++count;
                ++i;
                continue;
            }
            const std::size_t size = CharacterSize(text, i, encoding);
            std::uint32_t c = 0;
            for (std::size_t k = 0; k < size; ++k)
                c = (c << 8) | static_cast<unsigned char>(text[i + k]);
            // The size goes in too, so that a NUL byte never looks like a shorter character.
            code[count] = c ^ (static_cast<std::uint32_t>(size) << 29);
            at[count] = static_cast<std::uint16_t>(i);
            ++count;
            i += size;
        }
        at[count] = static_cast<std::uint16_t>(text.size());
        return true;
    }
};

// At most this many insertions and deletions are searched for between the differing middles, and
// at most this many characters compared: enough for any line that was edited, and a bound on the
// cost of one that was rewritten.
constexpr int kMostEdits = 48;
constexpr long kMostComparisons = 8192;

void AddSpan(std::vector<ByteSpan>& spans, std::uint16_t begin, std::uint16_t end) {
    if (begin == end) return;
    if (!spans.empty() && spans.back().end == begin) {
        spans.back().end = end;
    } else {
        spans.push_back({begin, end});
    }
}

// The shortest edit of a[a0, a1) into b[b0, b1) (greedy, forward, by diagonals), its deleted
// characters marked in a_changed and inserted ones in b_changed. False when it needs more edits
// or comparisons than the bounds allow.
bool ShortestEdit(const Characters& a, int a0, int a1, const Characters& b, int b0, int b1,
                  std::array<bool, 256>& a_changed, std::array<bool, 256>& b_changed) {
    const int n = a1 - a0;
    const int m = b1 - b0;
    const int most = std::min(n + m, kMostEdits);
    constexpr int kWidth = 2 * kMostEdits + 3;
    // The furthest x reached on each diagonal k (x - y), offset by kMostEdits + 1, for every d.
    std::array<std::array<int, kWidth>, kMostEdits + 1> trace;
    std::array<int, kWidth> v;
    v.fill(0);
    constexpr int kOffset = kMostEdits + 1;
    long comparisons = 0;
    int found = -1;
    for (int d = 0; d <= most && found < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = k == -d || (k != d && v[kOffset + k - 1] < v[kOffset + k + 1])
                        ? v[kOffset + k + 1]
                        : v[kOffset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a.code[a0 + x] == b.code[b0 + y]) {
                ++x;
                ++y;
                if (++comparisons > kMostComparisons) return false;
            }
            ++comparisons;
            v[kOffset + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        // Only the diagonals this d reached are read again.
        std::copy(v.begin() + kOffset - d - 1, v.begin() + kOffset + d + 2,
                  trace[d].begin() + kOffset - d - 1);
    }
    if (found < 0) return false;
    // Back from the end, one edit for each d.
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const auto& before = trace[d - 1];
        const int k = x - y;
        const bool down = k == -d || (k != d && before[kOffset + k - 1] < before[kOffset + k + 1]);
        const int prev_k = down ? k + 1 : k - 1;
        const int prev_x = before[kOffset + prev_k];
        const int prev_y = prev_x - prev_k;
        // The snake from the edit to (x, y) is equal; the edit itself is one character.
        if (down) {
            b_changed[b0 + prev_y] = true;
        } else {
            a_changed[a0 + prev_x] = true;
        }
        x = prev_x;
        y = prev_y;
    }
    return true;
}

std::vector<ByteSpan> SpansOf(const Characters& chars, const std::array<bool, 256>& changed) {
    std::vector<ByteSpan> spans;
    for (int i = 0; i < chars.count; ++i)
        if (changed[i]) AddSpan(spans, chars.at[i], chars.at[i + 1]);
    return spans;
}

}  // namespace

ChangedSpans ChangedCharacters(std::string_view old_text, TextEncoding old_encoding,
                               std::string_view new_text, TextEncoding new_encoding) {
    ChangedSpans result;
    Characters a;
    Characters b;
    if (old_text.size() > 0xFFFF || new_text.size() > 0xFFFF || !a.Cut(old_text, old_encoding) ||
        !b.Cut(new_text, new_encoding)) {
        // Too long to look into: both lines changed as a whole.
        if (!old_text.empty())
            result.old_spans.push_back(
                {0, static_cast<std::uint16_t>(std::min<std::size_t>(old_text.size(), 0xFFFF))});
        if (!new_text.empty())
            result.new_spans.push_back(
                {0, static_cast<std::uint16_t>(std::min<std::size_t>(new_text.size(), 0xFFFF))});
        return result;
    }
    // Texts of two encodings share no character beyond ASCII; their codes still tell that apart,
    // since a multi-byte code never equals a single byte's.
    int head = 0;
    while (head < a.count && head < b.count && a.code[head] == b.code[head]) ++head;
    int a_end = a.count;
    int b_end = b.count;
    while (a_end > head && b_end > head && a.code[a_end - 1] == b.code[b_end - 1]) {
        --a_end;
        --b_end;
    }
    std::array<bool, 256> a_changed{};
    std::array<bool, 256> b_changed{};
    if (!ShortestEdit(a, head, a_end, b, head, b_end, a_changed, b_changed)) {
        std::fill(a_changed.begin() + head, a_changed.begin() + a_end, true);
        std::fill(b_changed.begin() + head, b_changed.begin() + b_end, true);
    }
    result.old_spans = SpansOf(a, a_changed);
    result.new_spans = SpansOf(b, b_changed);
    return result;
}

}  // namespace win
