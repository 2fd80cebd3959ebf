/*
 * Feeds the evidence builder from the loaded report. openEvidence collects the conversations that
 * are not groups on a worker thread, and its continuation on the screen's thread hands them to
 * showEvidence, which works out the preselection and opens the builder. Messages are made one by
 * one when they are read, and each carries its row number in ref, which evidenceCapture later
 * passes on to have that message captured.
 */
#include "screens/report/report_evidence.h"

#include "screens/report/report_screen.h"
#include "snapshot.h"
#include "services/base/text_utils.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/ui/desktop_services.h"

#include <QPointer>
#include <QtConcurrent>

namespace lumaret {

namespace {

// The row counts within the list of cat, so ref means something only together with the source's
// category. Only SMS rows fill handle, and a missing name becomes an empty one.
AiMessage evidenceMessage(const ReportIndex &index, const QString &cat, qint32 row)
{
    AiMessage m;
    m.ref = row;
    if (cat == QStringLiteral("sms")) {
        const SmsRow &r = index.data().sms[row];
        m.datetime = r.datetime.text();
        m.direction = r.direction;
        m.handle = r.handle;
        m.name = withoutBidiControls(r.name.value_or(QString()));
        m.text = r.text;
    } else {
        const WhatsappRow &r = index.data().whatsapp[row];
        m.datetime = r.datetime.text();
        m.direction = r.direction;
        m.name = withoutBidiControls(r.name.value_or(QString()));
        m.text = r.text;
    }
    return m;
}

}  // namespace

QList<EvidenceSource> evidenceSources(const std::shared_ptr<const ReportIndex> &shared)
{
    const ReportIndex &index = *shared;
    QList<EvidenceSource> sources;
    for (const QString &cat : {QStringLiteral("sms"), QStringLiteral("whatsapp")}) {
        if (index.count(cat) == 0)
            continue;
        ReportFilters all;
        all.cat = cat;
        for (const Convo &convo : makeConvos(index, cat, all, false)) {
            if (convo.isGroup)
                continue;
            // The builder reads only the conversations chosen, a few messages at a time: it
            // borrows the loaded rows rather than a copy of every message of the backup.
            const QList<qint32> rows = convo.messages;
            // The function holds shared, so the rows stay alive even if the screen has since
            // replaced its report. A position is turned into a row through rows: with rows 4, 9,
            // 12, position 1 reads row 9.
            sources.append({cat, convo.key, convo.title,
                             EvidenceMessages(rows.size(), [shared, cat, rows](qsizetype i) {
                                 return evidenceMessage(*shared, cat, rows.at(i));
                             })});
        }
    }
    return sources;
}

QSet<QString> evidencePreselection(const QList<EvidenceSource> &sources,
                                   const std::optional<QString> &openTitle,
                                   const std::optional<QString> &convoNeedle)
{
    QSet<QString> chosen;
    for (const EvidenceSource &source : sources) {
        const QString title = source.title.toLower();
        // An open conversation titled "Anna" also selects an "anna" of the other category. An
        // empty convoNeedle matches every title, unlike an absent one.
        if ((openTitle && title == openTitle->toLower()) ||
            (convoNeedle && title.contains(convoNeedle->toLower())))
            chosen.insert(source.identity());
    }
    return chosen;
}

EvidenceCapture evidenceCapture(ReportScreen *screen)
{
    return [screen = QPointer(screen)](const EvidenceSource &source, const AiMessage &m) {
        return screen ? screen->captureMessage(source.cat, source.key, qint32(m.ref),
                                               CaptureView::Dossier)
                      : QtFuture::makeReadyFuture(QByteArray());
    };
}

void ReportScreen::openEvidence()
{
    if (!_state.data || !isVisible() || _evidenceOpening)
        return;
    // Only a copy of the title goes to the continuation, so nothing depends on this pointer
    // staying valid while the worker runs.
    const Convo *open = openConversation();
    const std::optional<QString> openTitle = open ? std::optional(open->title) : std::nullopt;
    // Stays set while the worker runs, so a second call meanwhile returns at once.
    _evidenceOpening = true;
    // Every conversation offered is gathered from the loaded rows: on a large backup that takes
    // a while, so it is done on a worker, and the builder opens when it is done.
    const std::shared_ptr<const ReportIndex> index = _state.data;
    QPointer<ReportScreen> self(this);
    QtConcurrent::run([index] { return evidenceSources(index); })
        .then(this, [this, index, openTitle](QList<EvidenceSource> sources) {
            // The flag drops before the test, so the builder can be opened again even when the
            // report was replaced or hidden meanwhile and these sources are discarded.
            _evidenceOpening = false;
            if (_state.data == index && isVisible())
                showEvidence(std::move(sources), openTitle);
        })
        .onCanceled(this, [self] {
            // Without this a canceled run would leave the flag set, and later calls would all
            // return at once.
            if (self)
                self->_evidenceOpening = false;
        });
}

void ReportScreen::showEvidence(QList<EvidenceSource> sources, const std::optional<QString> &openTitle)
{
    const SnapshotSettings &s = _setup.snapshot ? *_setup.snapshot : SnapshotSettings::current();
    EvidenceBuilderSetup setup;
    setup.sources = std::move(sources);
    // Reads setup.sources because the parameter has just been moved from.
    setup.preselected = evidencePreselection(setup.sources, openTitle,
                                             s.snapshotEvidence ? s.snapshotConvo : std::nullopt);
    setup.capture = evidenceCapture(this);
    const DesktopServices desktop = _setup.desktop.value_or(DesktopServices::real());
    setup.reveal = [urls = desktop.urls](const QString &path) {
        // The builder's dialog stays open over the window's snack bars: nothing to say there.
        if (urls)
            urls->reveal(path, nullptr, {});
    };
    setup.dialogs = desktop.dialogs;
    setup.service = _setup.assistant;
    setup.snapshot = s;
    setup.endProcess = _setup.endProcess ? _setup.endProcess : [](int status) { endProcess(status); };
    showEvidenceBuilder(this, std::move(setup));
}

}  // namespace lumaret
