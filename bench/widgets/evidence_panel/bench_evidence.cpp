// The evidence dossier of 200 kept messages, built the way the screenshot mode builds it: a
// selection file names the messages of one conversation, each one is captured from the real
// report screen (its settling waits set to zero, so that the figure is the work itself), and the
// PDF is laid out and written. Prints the wall time of the whole build, of the PDF alone, the
// peak memory of the process and the PDF's size.
//
// Usage: bench_evidence [MESSAGES]   (default 200)
#include "screens/report/report_evidence.h"
#include "screens/report/report_screen.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "theme.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/overlays/modal_host.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>

using namespace lumaret;

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

ReportData conversation(int count)
{
    ReportData data;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < count + 40; ++i) {
        SmsRow row;
        row.datetime = LocalStamp::fromText(start.addSecs(3600 * i).toString("yyyy-MM-dd HH:mm:ss"));
        row.direction = i % 3 ? stored::received : stored::sent;
        row.contact = row.handle = QStringLiteral("+33611111111");
        row.name = QStringLiteral("Paul Martin");
        row.text = QStringLiteral("Message %1: on se voit samedi devant l'école, pas avant dix heures").arg(i);
        data.sms.append(row);
    }
    return data;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    test::TempDir dir;
    QWidget window;
    installColors(&window, AppColors::light());
    window.resize(1280, 860);
    auto *host = new ModalHost(&window);
    ReportScreen::Setup setup{.path = "/nowhere", .deviceName = "Bench", .onBack = [] {},
                              .captureTiming = {0, 0}, .load = false};
    auto *screen = new ReportScreen(std::move(setup), &window);
    screen->resize(window.size());
    window.show();
    screen->applyLoaded(ReportIndex::build(conversation(count), l10n::tr()));

    QJsonArray selection;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i)
        selection.append(QJsonObject{{"at", start.addSecs(3600 * i).toString("yyyy-MM-ddTHH:mm")},
                                     {"cat", "sms"}, {"theme", QStringLiteral("Theme %1").arg(i % 5)},
                                     {"why", "Explanation of the message"}});
    const QString select = dir.path("select.json");
    QFile file(select);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(selection).toJson());
    file.close();

    SnapshotSettings snapshot;
    snapshot.snapshotPath = dir.path("unused.png");
    snapshot.snapshotEvidence = QStringLiteral("bench");
    snapshot.snapshotEvidenceSelect = select;
    snapshot.snapshotEvidencePdf = dir.path("dossier.pdf");
    EvidenceBuilderSetup builder;
    builder.sources = evidenceSources(*screen->state().data);
    builder.preselected = {builder.sources.first().identity()};
    builder.capture = [screen](const EvidenceSource &source, const AiMessage &m) {
        return screen->captureMessage(source.cat, source.key, qint32(m.ref));
    };
    builder.snapshot = snapshot;
    const long before = peakKilobytes();
    auto *dialog = new EvidenceDialog(std::move(builder), &window);
    host->open(dialog, ModalOptions{false, false}, [](const QVariant &) {});
    QElapsedTimer total;
    QElapsedTimer pdf;
    QObject::connect(dialog, &EvidenceDialog::stepChanged, [&](EvidenceStep step) {
        if (step == EvidenceStep::Building)
            total.start();
    });
    bool writing = false;
    const bool done = QTest::qWaitFor([&] {
        if (!writing && dialog->state().progress == l10n::tr().evidenceBuilding()) {
            writing = true;
            pdf.start();
        }
        return dialog->state().step == EvidenceStep::Done;
    }, 600000);
    if (!done) {
        std::fprintf(stderr, "the dossier was not built\n");
        return 1;
    }
    std::printf("kept messages: %d\n", int(dialog->state().items.size()));
    std::printf("build (captures + PDF): %.1f s\n", total.elapsed() / 1000.0);
    std::printf("PDF layout and write: %.1f s\n", pdf.elapsed() / 1000.0);
    std::printf("peak memory: %.0f MB before the build, %.0f MB after\n", before / 1024.0,
                peakKilobytes() / 1024.0);
    std::printf("PDF: %.1f MB\n", QFileInfo(*snapshot.snapshotEvidencePdf).size() / 1048576.0);
    return 0;
}
