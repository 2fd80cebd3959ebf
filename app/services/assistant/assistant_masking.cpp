/*
 * Replaces the participants' names and phone numbers in a text by labels, and turns those labels
 * back into display names. Registering a participant fills the shared tables: label to display
 * name for the way back, and search terms to label for the way out. Masking collects its
 * replacements over the unchanged text, numbers first and names second, then builds the result in
 * one go. Participants must be registered before masking, since a name with no term yet passes
 * through as it is.
 */
#include "assistant_masking.h"

#include "services/base/text_utils.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace lumaret {

namespace {

// Used for a number that matches no registered digits. Registration pairs it with no display name,
// so unmasking leaves it in place.
const QString kNumberPlaceholder = QStringLiteral("[numéro]");

bool allAsciiDigits(QStringView text)
{
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString asciiDigitsOf(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

// Letters of every script, digits and the underscore; combining marks too, so that a name is
// not cut in the middle of a decomposed accented letter.
bool isWordCodePoint(char32_t c)
{
    if (c == U'_')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
        return true;
    default:
        return false;
    }
}

// The code point that ends right before `pos`, or none at the start.
std::optional<char32_t> codePointBefore(QStringView text, qsizetype pos)
{
    // An unpaired surrogate is returned as it stands; its category is not a word one, so it counts
    // as a boundary like punctuation.
    if (pos <= 0)
        return std::nullopt;
    const QChar low = text[pos - 1];
    if (low.isLowSurrogate() && pos >= 2 && text[pos - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[pos - 2], low);
    return low.unicode();
}

// The code point that starts at `pos`, or none at the end.
std::optional<char32_t> codePointAt(QStringView text, qsizetype pos)
{
    if (pos >= text.size())
        return std::nullopt;
    const QChar high = text[pos];
    if (high.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(high, text[pos + 1]);
    return high.unicode();
}

bool isWord(std::optional<char32_t> c)
{
    // The start or end of the text, given as none, counts as a non-word character.
    return c && isWordCodePoint(*c);
}

// The replacements chosen in one text, by start, none overlapping another.
class Replacements final {
public:
    // Keeps only a view: the text must outlive this object.
    Replacements(QStringView text)
        : _text(text)
    {
    }

    // Ranges are half-open, so replacements that merely touch do not overlap. As the stored spans
    // are disjoint, checking the nearest one on each side is enough.
    bool overlaps(qsizetype start, qsizetype end) const
    {
        auto next = _spans.lower_bound(start);
        if (next != _spans.end() && next->first < end)
            return true;
        return next != _spans.begin() && std::prev(next)->second.end > start;
    }

    // The caller must rule out overlaps first: apply() walks the spans in order and relies on each
    // starting at or after the end of the one before.
    void add(qsizetype start, qsizetype end, const QString &by) { _spans[start] = {end, by}; }
    bool empty() const { return _spans.empty(); }

    // Word boundaries are judged on the text as it reads once the earlier replacements are made.
    bool boundaryBefore(qsizetype pos) const
    {
        // In "0612345678Marie" the raw neighbour of "M" is a digit, which gives no boundary; once
        // the number reads "[numéro]", the neighbour is "]" and the name can be masked.
        std::optional<char32_t> before = codePointBefore(_text, pos);
        auto span = _spans.lower_bound(pos);
        if (span != _spans.begin() && std::prev(span)->second.end == pos)
            before = codePointBefore(std::prev(span)->second.by, std::prev(span)->second.by.size());
        return isWord(before) != isWord(codePointAt(_text, pos));
    }

    bool boundaryAfter(qsizetype pos) const
    {
        std::optional<char32_t> after = codePointAt(_text, pos);
        const auto span = _spans.find(pos);
        if (span != _spans.end())
            after = codePointAt(span->second.by, 0);
        return isWord(codePointBefore(_text, pos)) != isWord(after);
    }

    QString apply() const
    {
        QString out;
        out.reserve(_text.size());
        qsizetype at = 0;
        for (const auto &[start, span] : _spans) {
            out.append(_text.mid(at, start - at));
            out.append(span.by);
            at = span.end;
        }
        out.append(_text.mid(at));
        return out;
    }

private:
    struct Span {
        qsizetype end;
        QString by;
    };
    QStringView _text;
    std::map<qsizetype, Span> _spans;
};

}  // namespace

// Counts from zero: 0 gives "Personne A", 25 "Personne Z", 26 "Personne A1", 27 "Personne A2".
QString MaskTables::aliasLabel(int n)
{
    const QString prefix = QStringLiteral("Personne ");
    if (n < 26)
        return prefix + QChar(u'A' + n);
    return prefix + QLatin1Char('A') + QString::number(n - 25);
}

QString MaskTables::registerParticipant(const QString &key, const QString &displayName)
{
    const auto known = _participantAliases.constFind(key);
    if (known != _participantAliases.constEnd())
        return *known;
    // The number of participants so far is the new one's index, so it is read before the key is
    // inserted below.
    const QString label = aliasLabel(int(_participantAliases.size()));
    _aliases.append({label, displayName});

    static const QRegularExpression separators(
        QStringLiteral("(?:%1|[()+])+").arg(QLatin1String(kEcmaSpaceClass)));
    // "Marie (Maman)" gives the terms "Marie" and "Maman". Pieces under three UTF-16 units,
    // including the empty ones split() leaves at the edges, are skipped, as are digit-only pieces,
    // because mask() compares digit terms with phone numbers.
    for (const QString &piece : displayName.split(separators)) {
        if (piece.size() >= 3 && !allAsciiDigits(piece))
            setTerm(piece, label);
    }
    // The last nine digits make national and international forms meet: "+33612345678" is stored as
    // "612345678", which also ends "06 12 34 56 78". Keys with fewer than six digits give no
    // number term.
    const QString digits = asciiDigitsOf(key);
    if (digits.size() >= 6)
        setTerm(digits.right(9), label);

    _participantAliases.insert(key, label);
    return label;
}

void MaskTables::setTerm(const QString &term, const QString &label)
{
    // A term shared by two participants keeps its place in the search order but takes the label of
    // the latest one registered.
    const auto index = _termIndex.constFind(term);
    if (index != _termIndex.constEnd()) {
        _terms[*index].second = label;
        return;
    }
    _termIndex.insert(term, _terms.size());
    _terms.append({term, label});
}

QString MaskTables::mask(const QString &text) const
{
    Replacements replacements(text);

    // A match has at least nine characters, separators counted, besides an optional plus sign.
    // Matches never overlap one another, so they are added without a check.
    static const QRegularExpression phone(QStringLiteral("\\+?[0-9][0-9 .-]{7,}[0-9]"));
    for (auto it = phone.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString digits = asciiDigitsOf(match.capturedView());
        QString by = kNumberPlaceholder;
        // The first digit term in registration order that ends the number wins.
        for (const auto &[term, label] : _terms) {
            if (allAsciiDigits(term) && digits.endsWith(term)) {
                by = label;
                break;
            }
        }
        replacements.add(match.capturedStart(), match.capturedEnd(), by);
    }

    // The search runs on the original text, so inserted labels are never searched themselves.
    // Where two terms compete for the same characters, the one registered first takes them.
    for (const auto &[term, label] : _terms) {
        if (allAsciiDigits(term))
            continue;
        qsizetype from = 0;
        while (true) {
            const qsizetype pos = text.indexOf(term, from, Qt::CaseInsensitive);
            if (pos < 0)
                break;
            const qsizetype end = pos + term.size();
            if (!replacements.overlaps(pos, end) && replacements.boundaryBefore(pos)
                && replacements.boundaryAfter(end)) {
                replacements.add(pos, end, label);
                from = end;
            } else {
                // Moves on by one unit rather than by the whole term, so an occurrence that begins
                // inside the rejected one is still found.
                from = pos + 1;
            }
        }
    }
    // Most messages name nobody: they keep sharing the message's own text rather than a copy of
    // it for every message of the excerpt.
    return replacements.empty() ? text : replacements.apply();
}

QString unmaskText(const QString &text, const AliasList &aliases)
{
    QList<const std::pair<QString, QString> *> byLength;
    for (const auto &alias : aliases) {
        // An empty alias has no first character and would match everywhere without advancing the
        // loop below.
        if (!alias.first.isEmpty())
            byLength.append(&alias);
    }
    // Longest first, so that "Personne A1" is not taken for "Personne A" followed by "1".
    std::stable_sort(byLength.begin(), byLength.end(), [](const auto *a, const auto *b) {
        return a->first.size() > b->first.size();
    });

    // Only where an alias's first character stands can one begin; the text between is copied in
    // runs, so a long answer costs a scan.
    QString firsts;
    for (const auto *alias : byLength) {
        if (!firsts.contains(alias->first.front()))
            firsts.append(alias->first.front());
    }
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    qsizetype plain = 0;  // where the run of text not yet copied begins
    qsizetype i = 0;
    while (i < view.size()) {
        if (!firsts.contains(view[i])) {
            ++i;
            continue;
        }
        const auto found = std::find_if(byLength.cbegin(), byLength.cend(), [&](const auto *a) {
            return view.sliced(i).startsWith(a->first);
        });
        if (found == byLength.cend()) {
            ++i;
            continue;
        }
        // In "Oui, Personne A1." the match at 5 copies "Oui, ", appends the name and moves both
        // positions to 16, leaving "." for the final append. The name put back is not scanned
        // again.
        out.append(view.sliced(plain, i - plain));
        out.append((*found)->second);
        i += (*found)->first.size();
        plain = i;
    }
    out.append(view.sliced(plain));
    return out;
}

}  // namespace lumaret
