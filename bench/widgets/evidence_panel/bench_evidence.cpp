// The evidence dossier of 200 kept messages, built the way the screenshot mode builds it: a
// selection file names the messages of one conversation, each one is captured from the real
// report screen with its real waits (until the thread has settled, at most 300 ms and 1.8 s),
// and the PDF is laid out and written. Prints the wall time of the whole build, of the PDF
// alone, the peak memory of the process and the PDF's size, then what encoding one capture as
// PNG costs: with an alpha channel at the default level (as captures were), opaque at the
// default level, and opaque at the fast level that captures use.
//
// Usage: bench_evidence [MESSAGES] [--pictures]   (default 200; --pictures: a photo in every
// fourth message)
#include "screens/exports/report_exporter.h"
#include "screens/report/report_evidence.h"
#include "screens/report/report_screen.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "theme.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/overlays/modal_host.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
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

// A photo-like picture (a gradient with a few shapes), as the phone's JPEG.
QString writePhoto(const QString &path, int k)
{
    QImage image(1200, k % 2 ? 900 : 1600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv((k * 47) % 360, 120, 230));
    gradient.setColorAt(1, QColor::fromHsv((k * 47 + 120) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 90));
    for (int i = 0; i < 12; ++i)
        painter.drawEllipse(QPoint((i * 173 + k * 31) % image.width(), (i * 97) % image.height()),
                            60 + i * 7, 60 + i * 7);
    painter.end();
    image.save(path, "JPEG", 85);
    return path;
}

// Milliseconds per PNG encoding of image, and the size of one.
std::pair<double, qint64> encode(const QImage &image, PngCompression compression)
{
    constexpr int kRounds = 5;
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    for (int i = 0; i < kRounds; ++i)
        bytes = pngBytes(image, compression);
    return {double(timer.elapsed()) / kRounds, bytes.size()};
}

ReportData conversation(int count, const QStringList &photos)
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
        if (!photos.isEmpty() && i % 4 == 0)
            row.media = {MediaItem{QStringLiteral("image"), photos[(i / 4) % photos.size()],
                                   QStringLiteral("jpg"), QStringLiteral("IMG.JPG"), {}}};
        data.sms.append(row);
    }
    return data;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool withPictures = args.contains(QStringLiteral("--pictures"));
    int count = 200;
    for (const QString &a : args)
        if (a.toInt() > 0)
            count = a.toInt();
    test::TempDir dir;
    QStringList photos;
    // Distinct files, so that every capture decodes its own pictures.
    for (int k = 0; withPictures && k < count / 4 + 1; ++k)
        photos.append(writePhoto(dir.path(QStringLiteral("photo-%1.jpg").arg(k)), k));
    QWidget window;
    installColors(&window, AppColors::light());
    window.resize(1280, 860);
    auto *host = new ModalHost(&window);
    ReportScreen::Setup setup{.path = "/nowhere", .deviceName = "Bench", .onBack = [] {},
                              .load = false};
    auto *screen = new ReportScreen(std::move(setup), &window);
    screen->resize(window.size());
    window.show();
    screen->applyLoaded(ReportIndex::build(conversation(count, photos), l10n::tr()));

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

    // One capture as the dossier takes it, encoded at the default and at faster compressions.
    const QImage capture = screen->threadImage();
    if (capture.isNull())
        return 0;
    std::printf("one capture: %dx%d pixels\n", capture.width(), capture.height());
    const struct {
        const char *name;
        QImage image;
        PngCompression compression;
    } ways[] = {
        {"with alpha, default level", capture.convertToFormat(QImage::Format_ARGB32_Premultiplied),
         PngCompression::Default},
        {"opaque, default level", capture, PngCompression::Default},
        {"opaque, fast level (captures)", capture, PngCompression::Fast},
    };
    for (const auto &way : ways) {
        const auto [ms, size] = encode(way.image, way.compression);
        std::printf("PNG %s: %.1f ms, %.0f KB; %.1f s for %d captures\n", way.name, ms,
                    size / 1024.0, ms * count / 1000.0, count);
    }
    return 0;
}
