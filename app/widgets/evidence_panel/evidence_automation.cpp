#include "widgets/evidence_panel/evidence_dialog.h"

#include "l10n/app_localizations.h"
#include "services/base/atomic_file.h"
#include "services/base/fs_error.h"
#include "services/base/worker.h"
#include "services/evidence/evidence_list.h"
#include "services/evidence/evidence_selection.h"
#include "widgets/evidence_panel/evidence_review_view.h"
#include "widgets/ui/failure_text.h"

#include <QTimer>

#include <cstdio>

// What the screenshot mode does with the builder: the request from the ZQ_EVIDENCE variables,
// then either the analysis with its item list and PDF, or a selection file that names the
// messages itself.

namespace lumaret {

namespace {

constexpr int kAutomationDelayMs = 1000;

// What the result file says of a selection file beyond one of its bounds, in the window's
// language (made on the UI thread, written on the worker).
struct SelectionLimitTexts {
    QString size;
    QString entries;
};

SelectionLimitTexts selectionLimitTexts()
{
    const AppLocalizations &t = l10n::tr();
    return {t.evidenceSelectionTooLarge(int(kMaxSelectionBytes / (1024 * 1024))),
            t.evidenceSelectionTooMany(int(kMaxSelectionEntries))};
}

// Reads and matches the selection file and writes its result file beside it, on a worker. A
// file beyond a bound gets a result file that says so before the failure goes on; any other
// unusable file gets none.
SelectionBuild selectionWithResult(const QString &path, const QList<EvidenceSource> &chosen,
                                   const EvidencePeriod &period, const SelectionLimitTexts &texts)
{
    const QString result = path + QStringLiteral(".bilan.json");
    try {
        SelectionBuild build = buildSelection(path, chosen, period);
        replaceFileAtomically(result, selectionResultJson(build.match));
        return build;
    } catch (const SelectionError &e) {
        if (e.limit() != SelectionError::Limit::None)
            replaceFileAtomically(result, selectionFailureJson(e.limit() == SelectionError::Limit::Size
                                                                   ? texts.size
                                                                   : texts.entries));
        throw;
    }
}

void report(const std::function<void(bool)> &done, bool ok)
{
    if (done)
        done(ok);
}

// Why a selection file was refused, in the window's language where the builder has words for it.
QString refusalText(const std::exception_ptr &failure, const SelectionLimitTexts &texts)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SelectionError &e) {
        if (e.limit() == SelectionError::Limit::Size)
            return texts.size;
        if (e.limit() == SelectionError::Limit::Entries)
            return texts.entries;
        return QString::fromUtf8(e.what());
    } catch (...) {
        return failureText(std::current_exception());
    }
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
    const QList<EvidenceSource> chosen = chosenSources();
    const SelectionLimitTexts texts = selectionLimitTexts();
    runInWorker([path, chosen, period = _state.period, texts] {
        return selectionWithResult(path, chosen, period, texts);
    })
        .then(this, [this, done, chosen](const SelectionBuild &selection) {
            _state.preparedSources = chosen;
            _state.prepared = selection.prepared;
            _state.items = selection.match.items;
            _state.reviewSearch.clear();
            _state.buildFailure.reset();
            _reviewView->reset();
            setStep(EvidenceStep::Review);
            report(done, true);
            if (_snapshot.snapshotEvidencePdf && !_state.items.isEmpty())
                build(*_snapshot.snapshotEvidencePdf);
        })
        .onFailed(this, [this, done, path, texts] {
            report(done, false);
            // Nothing else of the run can follow: whoever started it learns why, and from the
            // status that it failed.
            if (_setup.endProcess) {
                std::fprintf(stderr, "Lumaret: the selection file %s was refused: %s\n",
                             qPrintable(path), qPrintable(refusalText(std::current_exception(), texts)));
                _setup.endProcess(1);
            }
        });
}

}  // namespace lumaret
