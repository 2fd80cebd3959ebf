#include "widgets/evidence_panel/evidence_dialog.h"

#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "services/base/worker.h"
#include "services/evidence/evidence_list.h"
#include "services/evidence/evidence_selection.h"
#include "widgets/evidence_panel/evidence_review_view.h"

#include <QFile>
#include <QTimer>

// What the screenshot mode does with the builder: the request from the ZQ_EVIDENCE variables,
// then either the analysis with its item list and PDF, or a selection file that names the
// messages itself.

namespace lumaret {

namespace {

constexpr int kAutomationDelayMs = 1000;

QByteArray readSelectionFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(file.errorString(), path);
    return file.readAll();
}

void report(const std::function<void(bool)> &done, bool ok)
{
    if (done)
        done(ok);
}

}  // namespace

void EvidenceDialog::startAutomation()
{
    const SnapshotSettings &s = _snapshot;
    if (!s.snapshotEvidence)
        return;
    _state.goal = s.snapshotEvidence->left(kGoalMax);
    for (int n : s.snapshotEvidenceThemes) {
        if (n >= 1 && n <= 8 && !_state.themes.contains(n - 1))
            _state.themes.append(n - 1);
    }
    if (s.snapshotFrom)
        _state.period.start = s.snapshotFrom->date();
    if (s.snapshotTo)
        _state.period.end = s.snapshotTo->date();
    refresh();
    if (s.snapshotEvidenceSelect) {
        QTimer::singleShot(kAutomationDelayMs, this,
                           [this] { buildFromSelection(*_snapshot.snapshotEvidenceSelect); });
    } else if (s.snapshotEvidenceRun) {
        QTimer::singleShot(kAutomationDelayMs, this, &EvidenceDialog::automateRun);
    }
}

void EvidenceDialog::automateRun()
{
    run([this] {
        const SnapshotSettings &s = _snapshot;
        if (s.snapshotEvidenceSearch)
            setReviewSearch(*s.snapshotEvidenceSearch);
        if (!s.snapshotEvidenceKeepAi) {
            for (EvidenceItem &item : _state.items)
                item.keep = true;
            refresh();
        }
        const auto pdf = [this] {
            if (_snapshot.snapshotEvidencePdf)
                build(*_snapshot.snapshotEvidencePdf);
        };
        if (s.snapshotEvidenceList) {
            writeList(*s.snapshotEvidenceList, [pdf](bool ok) {
                if (ok)
                    pdf();
            });
        } else {
            pdf();
        }
    });
}

void EvidenceDialog::writeList(const QString &path, std::function<void(bool)> done)
{
    QList<EvidenceListRow> rows;
    for (const EvidenceItem &item : std::as_const(_state.items)) {
        const EvidenceSource &source = sourceOf(item.id);
        const AiMessage &m = messageOf(item.id);
        const std::optional<QDateTime> when = evidenceDateTime(m.datetime);
        rows.append({item.keep, item.force,
                     when ? std::optional(when->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                          : std::nullopt,
                     source.label(), source.title, author(source, m), m.text, item.theme, item.why});
    }
    runInWorker([path, bytes = evidenceListJson(rows)] { replaceFileAtomically(path, bytes); })
        .then(this, [done] { report(done, true); })
        .onFailed(this, [done] { report(done, false); });
}

void EvidenceDialog::buildFromSelection(const QString &path, std::function<void(bool)> done)
{
    runInWorker([path] { return readSelectionFile(path); })
        .then(this, [this, path, done](const QByteArray &bytes) { takeSelection(bytes, path, done); })
        .onFailed(this, [done] { report(done, false); });
}

void EvidenceDialog::takeSelection(const QByteArray &bytes, const QString &path,
                                   std::function<void(bool)> done)
{
    QList<SelectionEntry> entries;
    try {
        entries = readSelection(bytes);
    } catch (const SelectionError &) {
        report(done, false);
        return;
    }
    const QList<EvidenceSource> chosen = chosenSources();
    PreparedEvidence prepared = prepareEvidence(chosen, _state.period);
    const SelectionMatch match = matchSelection(entries, prepared, chosen);
    const QString result = path + QStringLiteral(".bilan.json");
    runInWorker([result, json = selectionResultJson(match)] { replaceFileAtomically(result, json); })
        .then(this, [this, done, chosen, prepared, items = match.items] {
            _state.preparedSources = chosen;
            _state.prepared = prepared;
            _state.items = items;
            _state.reviewSearch.clear();
            _state.buildFailure.reset();
            _reviewView->reset();
            setStep(EvidenceStep::Review);
            report(done, true);
            if (_snapshot.snapshotEvidencePdf && !items.isEmpty())
                build(*_snapshot.snapshotEvidencePdf);
        })
        .onFailed(this, [done] { report(done, false); });
}

}  // namespace lumaret
