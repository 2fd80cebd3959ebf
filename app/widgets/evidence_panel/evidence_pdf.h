#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lumaret {

class AppLocalizations;

// One kept message of the dossier, with its index texts already written.
struct EvidencePdfEntry {
    QString date;     // numeric day, empty when the message has no date
    QString time;     // hours and minutes, empty likewise
    QString source;   // "WhatsApp" or "SMS"
    QString author;
    QString theme;
    std::optional<unsigned> tint;  // ARGB fill of the theme cell
    QString excerpt;
    QString why;      // cleaned explanation for the notes
    bool own = false; // the user's own message: its index row is filled green
    QString screenshot;  // path of the message's PNG; empty when there is none
};

// Everything the dossier shows. The texts of the cover are written by the caller (dates in
// the interface's language); the catalogue writes the rest.
struct EvidencePdfDocument {
    std::shared_ptr<const AppLocalizations> texts;
    QString titles;                    // the chosen conversations' titles
    std::optional<QString> dateRange;  // evidencePdfCount's text, when a kept message has a date
    QString madeOn;                    // today as a numeric day
    QList<EvidencePdfEntry> entries;   // at least one
};

// Where the writer gets the screenshot of an entry when it reaches its page: a PNG file, empty
// for none; it may wait. nullopt abandons the dossier (EvidencePdfStopped).
using EvidenceShotSource = std::function<std::optional<QString>(qsizetype index)>;

// Moves the written dossier into place by calling commit, and returns its result; or returns
// nullopt without calling it when the dossier is abandoned meanwhile (EvidencePdfStopped).
using EvidenceCommitGate = std::function<std::optional<bool>(const std::function<bool()> &commit)>;

// The writing was abandoned: nothing was written.
class EvidencePdfStopped final : public std::runtime_error {
public:
    EvidencePdfStopped() : std::runtime_error("dossier abandonné") {}
};

// Writes the dossier at path, replacing any file there (written aside, then moved): A4 portrait;
// a cover; index pages of measured rows (at most 32 each, page numbers as laid out); one page
// per entry with its screenshot framed and scaled to fit; the explanatory notes, whose rows go on
// over the next pages when taller than the room left; footers. Text is real text in embedded
// fonts, without bidirectional controls, its paragraphs in the language's direction. Screenshots
// are read one at a time, from `shots` when given, else from the entries; the file is moved into
// place through `gate` when given. Any thread; throws FileSystemError when the file cannot be
// written (before any screenshot is asked for when its folder refuses it), EvidencePdfStopped
// when abandoned (nothing is left behind).
// Returns the number of pages.
int writeEvidencePdf(const QString &path, const EvidencePdfDocument &document,
                     const EvidenceShotSource &shots = {}, const EvidenceCommitGate &gate = {});

}  // namespace lumaret
