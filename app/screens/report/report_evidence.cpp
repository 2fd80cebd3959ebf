#include "screens/report/report_evidence.h"

#include "screens/report/report_screen.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/ui/desktop_services.h"

#include <QPointer>

namespace lumaret {

namespace {

AiMessage evidenceMessage(const ReportIndex &index, const QString &cat, qint32 row)
{
    AiMessage m;
    m.ref = row;
    if (cat == QStringLiteral("sms")) {
        const SmsRow &r = index.data().sms[row];
        m.datetime = r.datetime.text();
        m.direction = r.direction;
        m.handle = r.handle;
        m.name = r.name.value_or(QString());
        m.text = r.text;
    } else {
        const WhatsappRow &r = index.data().whatsapp[row];
        m.datetime = r.datetime.text();
        m.direction = r.direction;
        m.name = r.name.value_or(QString());
        m.text = r.text;
    }
    return m;
}

}  // namespace

QList<EvidenceSource> evidenceSources(const ReportIndex &index)
{
    QList<EvidenceSource> sources;
    for (const QString &cat : {QStringLiteral("sms"), QStringLiteral("whatsapp")}) {
        if (index.count(cat) == 0)
            continue;
        ReportFilters all;
        all.cat = cat;
        for (const Convo &convo : makeConvos(index, cat, all, false)) {
            if (convo.isGroup)
                continue;
            EvidenceSource source{cat, convo.key, convo.title, {}};
            source.messages.reserve(convo.messages.size());
            for (qint32 row : convo.messages)
                source.messages.append(evidenceMessage(index, cat, row));
            sources.append(std::move(source));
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
        if ((openTitle && title == openTitle->toLower()) ||
            (convoNeedle && title.contains(convoNeedle->toLower())))
            chosen.insert(source.identity());
    }
    return chosen;
}

void ReportScreen::openEvidence()
{
    if (!_state.data || !isVisible())
        return;
    const SnapshotSettings &s = _setup.snapshot ? *_setup.snapshot : SnapshotSettings::current();
    const Convo *open = openConversation();
    EvidenceBuilderSetup setup;
    setup.sources = evidenceSources(*_state.data);
    setup.preselected = evidencePreselection(
        setup.sources, open ? std::optional(open->title) : std::nullopt,
        s.snapshotEvidence ? s.snapshotConvo : std::nullopt);
    setup.capture = [screen = QPointer(this)](const EvidenceSource &source, const AiMessage &m) {
        return screen ? screen->captureMessage(source.cat, source.key, qint32(m.ref))
                      : QtFuture::makeReadyFuture(QByteArray());
    };
    const DesktopServices desktop = _setup.desktop.value_or(DesktopServices::real());
    setup.reveal = [urls = desktop.urls](const QString &path) {
        if (urls)
            urls->reveal(path);
    };
    setup.dialogs = desktop.dialogs;
    setup.service = _setup.assistant;
    setup.snapshot = s;
    showEvidenceBuilder(this, std::move(setup));
}

}  // namespace lumaret
