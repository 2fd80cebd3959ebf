#include "widgets/evidence_panel/evidence_dialog.h"

#include "l10n/app_localizations.h"
#include "parsers/rows.h"
#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "services/base/private_spool.h"
#include "services/base/text_utils.h"
#include "services/base/worker.h"
#include "services/evidence/evidence_text.h"
#include "widgets/evidence_panel/evidence_pdf.h"
#include "widgets/evidence_panel/evidence_shot_queue.h"
#include "widgets/ui/desktop_services.h"
#include "widgets/ui/failure_text.h"
#include "widgets/ui/formatters.h"

#include <QFile>

// The dossier's build: the save dialog, then one capture after another (each written to a private
// spool folder at once, so that no more than one screenshot is held in memory) while the PDF is
// laid out and written on a worker. Any failure brings the review back with its text.

namespace lumaret {

struct EvidenceDialog::Build {
    QString path;
    QList<qsizetype> kept;  // item indexes
    std::shared_ptr<PrivateSpool> spool;
    std::shared_ptr<EvidenceShotQueue> shots;
    bool captured = false;  // every screenshot taken
    bool written = false;   // the PDF written
};

namespace {

std::optional<QString> dateRange(const QList<QDateTime> &dates, qsizetype count)
{
    if (dates.isEmpty())
        return std::nullopt;
    return l10n::tr().evidencePdfCount(int(count), fmtDayLong(dates.constFirst()),
                                       fmtDayLong(dates.constLast()));
}

bool stoppedOnPurpose()
{
    try {
        throw;
    } catch (const EvidencePdfStopped &) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void EvidenceDialog::build(const std::optional<QString> &to)
{
    const bool any = std::any_of(_state.items.cbegin(), _state.items.cend(),
                                 [](const EvidenceItem &i) { return i.keep; });
    if (_state.step != EvidenceStep::Review || !any)
        return;
    if (to) {
        startBuilding(*to);
        return;
    }
    QStringList titles;
    for (const EvidenceSource &s : std::as_const(_state.preparedSources))
        titles.append(s.title);
    const AppLocalizations &t = l10n::tr();
    SaveRequest request{t.evidenceTitle(),
                        evidenceFileName(t.evidencePdfFileName(), evidenceTitles(titles)),
                        t.reportSaveAction(), QStringLiteral("PDF (*.pdf)")};
    FileDialogs *dialogs = _setup.dialogs ? _setup.dialogs : DesktopServices::real().dialogs;
    dialogs->chooseSaveFile(this, request, [guard = QPointer(this)](const QString &path) {
        if (!guard || path.isEmpty() || guard->_state.step != EvidenceStep::Review)
            return;
        guard->startBuilding(evidencePdfPath(path));
    });
}

void EvidenceDialog::startBuilding(const QString &path)
{
    auto build = std::make_shared<Build>();
    build->path = path;
    for (qsizetype i = 0; i < _state.items.size(); ++i) {
        if (_state.items[i].keep)
            build->kept.append(i);
    }
    try {
        build->spool = PrivateSpool::create(kSpoolPrefix.toString());
    } catch (...) {
        failBuild(failureText(std::current_exception()));
        return;
    }
    build->shots = std::make_shared<EvidenceShotQueue>(build->kept.size());
    _build = build;
    _state.buildFailure.reset();
    _state.progressValue = 0;
    _state.progressMax = int(build->kept.size());
    setStep(EvidenceStep::Building);
    writePdf();
    // A future that has already failed calls its handler at once: the build may be over.
    if (_build == build)
        captureNext(0);
}

void EvidenceDialog::captureNext(qsizetype index)
{
    const std::shared_ptr<Build> build = _build;
    if (!build)
        return;
    if (index == build->kept.size()) {
        build->captured = true;
        _state.progress = l10n::tr().evidenceBuilding();
        _state.progressValue = _state.progressMax;
        refresh();
        finishBuild();
        return;
    }
    _state.progress = l10n::tr().evidenceCapturing(int(index + 1), int(build->kept.size()));
    _state.progressValue = int(index + 1);
    _state.progressMax = int(build->kept.size());
    refresh();
    const qint64 id = _state.items[build->kept[index]].id;
    QFuture<QByteArray> png = _setup.capture ? _setup.capture(sourceOf(id), messageOf(id))
                                             : QtFuture::makeReadyFuture(QByteArray());
    _capturing = png;
    png.then(this, [this, build, index](const QByteArray &bytes) {
           if (build != _build)
               return;
           if (bytes.isEmpty()) {
               build->shots->provide(index, QString());
               captureNext(index + 1);
               return;
           }
           // The file is written while the next capture runs; the PDF worker takes it from
           // the queue once it is on disk.
           const QString name = QString::number(index) + QStringLiteral(".png");
           runInBackground([name, bytes, shots = build->shots, spool = build->spool, index] {
               if (spool->write(name, bytes))
                   shots->provide(index, spool->filePath(name));
           }).onFailed(this, [this, build] {
                   if (build == _build)
                       failBuild(failureText(std::current_exception()));
               });
           captureNext(index + 1);
       })
        .onFailed(this, [this, build] {
            if (build == _build)
                failBuild(failureText(std::current_exception()));
        });
}

EvidencePdfDocument EvidenceDialog::pdfDocument(const QList<qsizetype> &kept) const
{
    EvidencePdfDocument doc{std::shared_ptr<const AppLocalizations>(
                                lookupAppLocalizations(l10n::tr().localeName)),
                            {}, std::nullopt, fmtDayShort(QDateTime::currentDateTime()), {}};
    QStringList titles;
    // Each title is isolated, so that a name in another script keeps its place in the list.
    for (const EvidenceSource &s : std::as_const(_state.preparedSources))
        titles.append(isolated(s.title));
    doc.titles = evidenceTitles(titles);
    QStringList themes;
    QList<QDateTime> dates;
    for (qsizetype k : kept) {
        const EvidenceItem &item = _state.items[k];
        const EvidenceSource &source = sourceOf(item.id);
        const AiMessage &m = messageOf(item.id);
        EvidencePdfEntry e;
        if (const std::optional<QDateTime> when = evidenceDateTime(m.datetime)) {
            e.date = fmtDayShort(*when);
            e.time = fmtTime(*when);
            dates.append(*when);
        }
        e.source = source.label();
        e.author = author(source, m);
        e.theme = item.theme;
        e.excerpt = evidenceExcerpt(m.text);
        e.why = cleanEvidenceText(item.why);
        e.own = m.direction == stored::sent;
        themes.append(item.theme);
        doc.entries.append(e);
    }
    const QList<std::optional<unsigned>> tints = evidenceThemeTints(themes);
    for (qsizetype k = 0; k < doc.entries.size(); ++k)
        doc.entries[k].tint = tints[k];
    doc.dateRange = dateRange(dates, kept.size());
    return doc;
}

// The document is laid out on a worker while the screenshots are taken: it waits only for the
// screenshot of the page it has reached.
void EvidenceDialog::writePdf()
{
    const std::shared_ptr<Build> build = _build;
    const EvidencePdfDocument doc = pdfDocument(build->kept);
    runInBackground([doc, path = build->path, spool = build->spool, shots = build->shots] {
        return writeEvidencePdf(
            path, doc, [shots](qsizetype i) { return shots->take(i); },
            [shots](const std::function<bool()> &commit) { return shots->commitUnlessStopped(commit); });
    })
        .then(this, [this, build](int) {
            if (build != _build)
                return;
            build->written = true;
            finishBuild();
        })
        .onFailed(this, [this, build] {
            if (build == _build && !stoppedOnPurpose())
                failBuild(failureText(std::current_exception()));
        });
}

void EvidenceDialog::finishBuild()
{
    const std::shared_ptr<Build> build = _build;
    if (!build || !build->captured || !build->written)
        return;
    _build.reset();
    _state.savedPath = build->path;
    setStep(EvidenceStep::Done);
    Q_EMIT built(build->path);
}

void EvidenceDialog::failBuild(const QString &text)
{
    if (_build)
        _build->shots->stop();
    _build.reset();
    _state.buildFailure = text;
    setStep(EvidenceStep::Review);
    Q_EMIT buildFailed(text);
}

std::shared_ptr<EvidenceDialog::Build> EvidenceDialog::takeBuild(bool *kept)
{
    std::shared_ptr<Build> build = std::exchange(_build, {});
    if (!build)
        return build;
    _capturing.cancel();
    _capturing = {};
    *kept = build->shots->stop();
    return build;
}

void EvidenceDialog::cancelBuild()
{
    bool kept = false;
    const std::shared_ptr<Build> build = takeBuild(&kept);
    if (!build)
        return;
    // The screenshots taken so far, and the dossier when the writer had just moved it into
    // place, go on a worker; the writer itself ends at its next page and leaves nothing.
    runInBackground([spool = build->spool, path = build->path, kept] {
        spool->remove();
        if (kept)
            QFile::remove(path);
    });
    _state.buildFailure.reset();
    setStep(EvidenceStep::Review);
}

void EvidenceDialog::endBuildNow()
{
    bool kept = false;
    const std::shared_ptr<Build> build = takeBuild(&kept);
    if (!build)
        return;
    // The process may end before any worker runs again: the screenshots go here and now (a
    // few dozen files), and the writer, told to stop, removes its unfinished file itself.
    build->spool->remove();
    if (kept)
        QFile::remove(build->path);
}

}  // namespace lumaret
