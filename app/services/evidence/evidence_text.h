#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaret {

// The text rules of the evidence dossier: searching, the PDF's excerpts and tints, file names.
// Pure functions; any thread.

// Lower case with accents, ligatures and typographic apostrophes folded ("Élève" -> "eleve",
// "l’œuf" -> "l'oeuf"), so that searches ignore them.
QString foldEvidenceText(const QString &text);

// The folded text with every run of white space (no-break spaces included) as one blank, trimmed:
// how a selection's "match" and the messages it is looked for in are compared.
QString foldEvidenceMatch(const QString &text);

// The folded pieces of a search, split at white space; empty pieces dropped.
QStringList evidenceSearchPieces(const QString &search);
// Whether every piece occurs in the folded haystack (true without pieces).
bool evidenceSearchHits(const QStringList &pieces, const QString &foldedHaystack);
// The same, a piece also counting when it names whole parts of the folded date line (the day,
// the month or its beginning, the year, the time): "5" finds the 5th, not 2025 or 15:45.
bool evidenceSearchHits(const QStringList &pieces, const QString &foldedHaystack,
                        const QString &foldedDate);

// The text without emoji and pictographs (U+10000 to U+10FFFF, U+2600 to U+27BF, U+FE0F), trimmed.
QString cleanEvidenceText(const QString &text);

// The index excerpt of a message text: cleaned, line breaks as blanks; longer than 70 characters,
// it is cut at the last white space within the first 70 and ends with "…".
QString evidenceExcerpt(const QString &text);

// The tints of the PDF's themes, ARGB, in order of the themes' first appearance.
inline constexpr unsigned kEvidenceTints[] = {0xFFFEE2E2, 0xFFFFEDD5, 0xFFE0E7FF, 0xFFFEF9C3,
                                              0xFFF3E8FF, 0xFFCFFAFE, 0xFFFCE7F3, 0xFFE5E7EB};

// For each theme in item order, its tint (an ARGB value of kEvidenceTints) or none for a blank
// theme: themes equal once trimmed and lower-cased share one, the k-th distinct theme gets
// tint k mod 8.
QList<std::optional<unsigned>> evidenceThemeTints(const QStringList &themes);

// The suggested file name: base name, " - ", the titles and ".pdf", with every \ / : * ? " < > |
// replaced by "-" and without bidirectional controls.
QString evidenceFileName(const QString &baseName, const QString &titles);
// The chosen path with ".pdf" appended unless it already ends so, in any letter case.
QString evidencePdfPath(const QString &chosen);

// The distinct titles in order, joined by ", ".
QString evidenceTitles(const QStringList &titles);

}  // namespace lumaret
