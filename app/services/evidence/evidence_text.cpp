/*
 * Prepares dossier text for searching, printing and naming files. A search is folded and split
 * into pieces once; those pieces are then tested against message text and a date line that the
 * caller has folded by the same rules, since the tests compare characters exactly. Excerpts build
 * on the emoji removal, while tints and joined titles depend on the order of the list given.
 */
#include "services/evidence/evidence_text.h"

#include "services/base/text_utils.h"

#include <QRegularExpression>
#include <QSet>

namespace lumaret {

namespace {

// Folded forms of the characters that searches treat as plain letters.
QString foldedChar(char16_t c)
{
    // Expects a lower-case character, as capitals are not listed; an empty result tells the caller
    // to keep the character itself.
    switch (c) {
    case u'à': case u'á': case u'â': case u'ã': case u'ä': case u'å': return QStringLiteral("a");
    case u'ç': return QStringLiteral("c");
    case u'è': case u'é': case u'ê': case u'ë': return QStringLiteral("e");
    case u'ì': case u'í': case u'î': case u'ï': return QStringLiteral("i");
    case u'ñ': return QStringLiteral("n");
    case u'ò': case u'ó': case u'ô': case u'õ': case u'ö': return QStringLiteral("o");
    case u'ù': case u'ú': case u'û': case u'ü': return QStringLiteral("u");
    case u'ý': case u'ÿ': return QStringLiteral("y");
    case u'œ': return QStringLiteral("oe");
    case u'æ': return QStringLiteral("ae");
    case u'ß': return QStringLiteral("ss");
    case u'\u2019': case u'\u2018': case u'`': return QStringLiteral("'");
    default: return {};
    }
}

const QRegularExpression &whiteRuns()
{
    static const QRegularExpression re(QString::fromLatin1(kEcmaSpaceClass) + u'+');
    return re;
}

}  // namespace

QString foldEvidenceText(const QString &text)
{
    // The result can be longer than the input ("œ" gives "oe"), so a position in folded text is
    // not a position in the original.
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    for (QChar c : lower) {
        const QString folded = foldedChar(c.unicode());
        if (folded.isEmpty())
            out.append(c);
        else
            out.append(folded);
    }
    return out;
}

QString foldEvidenceMatch(const QString &text)
{
    return trimText(foldEvidenceText(text).replace(whiteRuns(), QStringLiteral(" ")));
}

QStringList evidenceSearchPieces(const QString &search)
{
    return foldEvidenceText(search).split(whiteRuns(), Qt::SkipEmptyParts);
}

bool evidenceSearchHits(const QStringList &pieces, const QString &foldedHaystack)
{
    // An empty date names no part.
    return evidenceSearchHits(pieces, foldedHaystack, QString());
}

namespace {

// Whether piece occurs in date starting where a part starts (a number's leading zeros aside:
// "5" names "05") and, when it ends on a digit, where a number ends.
bool namesDateParts(const QString &piece, const QString &date)
{
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber(); };
    // Steps back over zeros, then looks at what precedes the number. In "05" the "5" steps back to
    // 0, a start; in "2005" it steps back to 1, where the "2" before it rules it out.
    const auto partStart = [&](qsizetype at) {
        qsizetype k = at;
        if (piece.front().isDigit()) {
            while (k > 0 && date[k - 1] == u'0')
                --k;
        }
        return k == 0 || !isWordChar(date[k - 1]);
    };
    // A rejected occurrence does not end the search: for "5" in "15/05", the one at 1 fails and
    // the one at 4 counts.
    for (qsizetype at = date.indexOf(piece); at >= 0; at = date.indexOf(piece, at + 1)) {
        const qsizetype end = at + piece.size();
        const bool starts = partStart(at);
        // A piece ending on a letter may stop inside a word, so "janv" finds "janvier", but "20"
        // does not find "2025". The size test comes first because date[end] does not exist when
        // the piece ends the date.
        const bool ends = end == date.size() || !date[end - 1].isDigit() || !date[end].isDigit();
        if (starts && ends)
            return true;
    }
    return false;
}

}  // namespace

bool evidenceSearchHits(const QStringList &pieces, const QString &foldedHaystack,
                        const QString &foldedDate)
{
    for (const QString &piece : pieces) {
        // Pieces may match in different places, some in the text and some in the date. An empty
        // piece is contained in any haystack, so namesDateParts never reads the front of one.
        if (!foldedHaystack.contains(piece) && !namesDateParts(piece, foldedDate))
            return false;
    }
    return true;
}

QString cleanEvidenceText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate without its partner is not skipped here and stays in the text.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;  // every code point beyond the basic plane
            continue;
        }
        const char16_t u = c.unicode();
        if ((u >= 0x2600 && u <= 0x27BF) || u == 0xFE0F)
            continue;
        out.append(c);
    }
    return trimText(out);
}

QString evidenceExcerpt(const QString &text)
{
    QString t = cleanEvidenceText(text);
    // The pair goes first, or one such line break would become two blanks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(u'\n', u' ');
    t.replace(u'\r', u' ');
    constexpr qsizetype kLength = 70;
    if (t.size() <= kLength)
        return t;
    QString head = t.left(kLength);
    // mid(1) drops the class's opening bracket so that "[^" can negate it. With the last white run
    // at 64, the head keeps 64 characters; with no white space it keeps all 70.
    static const QRegularExpression tail(QString::fromLatin1(kEcmaSpaceClass) + QStringLiteral("+[^") +
                                         QString::fromLatin1(kEcmaSpaceClass).mid(1) +
                                         QStringLiteral("*$"));
    const QRegularExpressionMatch m = tail.match(head);
    if (m.hasMatch())
        head.truncate(m.capturedStart());
    return head + u'…';
}

QList<std::optional<unsigned>> evidenceThemeTints(const QStringList &themes)
{
    QHash<QString, unsigned> seen;
    QList<std::optional<unsigned>> tints;
    tints.reserve(themes.size());
    constexpr qsizetype kCount = std::size(kEvidenceTints);
    for (const QString &theme : themes) {
        const QString key = trimText(theme).toLower();
        if (key.isEmpty()) {
            tints.append(std::nullopt);
            continue;
        }
        auto it = seen.constFind(key);
        // The size before insertion is the new theme's index: "A", "", "a ", "B" get tints 0,
        // none, 0, 1, and a ninth distinct theme reuses tint 0.
        if (it == seen.cend())
            it = seen.insert(key, kEvidenceTints[seen.size() % kCount]);
        tints.append(*it);
    }
    return tints;
}

QString evidenceFileName(const QString &baseName, const QString &titles)
{
    QString name =
        withoutBidiControls(baseName + QStringLiteral(" - ") + titles + QStringLiteral(".pdf"));
    for (QChar &c : name) {
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            c = u'-';
    }
    return name;
}

QString evidencePdfPath(const QString &chosen)
{
    if (chosen.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".pdf");
}

QString evidenceTitles(const QStringList &titles)
{
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &title : titles) {
        if (!seen.contains(title)) {
            seen.insert(title);
            distinct.append(title);
        }
    }
    return distinct.join(QStringLiteral(", "));
}

}  // namespace lumaret
