// The evidence dossier of 200 kept messages, built the way the screenshot mode builds it: a
// selection file names the messages of one conversation, each one is captured from the real
// report screen with its real waits (until the thread has settled, at most 300 ms and 1.8 s),
// and the PDF is laid out and written. Prints the wall time of the whole build, of the PDF
// alone, the peak memory of the process and the PDF's size, then what encoding one capture as
// PNG costs: with an alpha channel at the default level (as captures were), opaque at the
// default level, and opaque at the fast level that captures use.
//
// With --by-mouse, the dossier is built as a user builds it, in a window of 1600x1000: a
// conversation of 280 messages of which 72 carry a camera picture (4032x3024 JPEG), the report's
// evidence button, a theme, the analysis answered by a local stand-in of the service flagging
// 120 messages next to the pictures (or FLAGGED: a longer conversation, its other messages flagged
// too), the review, the generate button and the save dialog. The
// stall probe times the window from the analysis to the written PDF: printed are the longest
// stall, the number and sum of the stalls of 100 ms or more, and the longest of them. Run it on
// two cores with `taskset -c 0,1`.
//
// With --analysis, the analysis and the review are timed, as often as asked: in the same window,
// the stand-in service flags FLAGGED of the 280 messages (132 by default), first with
// explanations of a sentence, then with explanations of about 3,000 characters. Each run times
// the window from the click on the run button until the review has been shown for 300 ms, while
// the wheel scrolls the review to its end, while a search is typed a key at a time, and after a
// click on the search's clear button. Prints each run's longest stall of each of these, what a
// stall of 100 ms or more was, then the median and the worst of the runs.
//
// Usage: bench_evidence [MESSAGES] [--pictures]   (default 200; --pictures: a photo in every
// fourth message)
//        bench_evidence --by-mouse [FLAGGED]   (default 120)
//        bench_evidence --analysis [FLAGGED] [--runs N]   (default 132 flagged, 5 runs)
#include "screens/exports/report_exporter.h"
#include "screens/report/report_evidence.h"
#include "probed_application.h"
#include "screens/report/report_header.h"
#include "screens/report/report_screen.h"
#include "services/assistant/assistant.h"
#include "services/base/preferences.h"
#include "support/fake_desktop.h"
#include "support/local_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "theme.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/evidence_panel/evidence_review_view.h"
#include "widgets/evidence_panel/evidence_setup_view.h"
#include "widgets/overlays/modal_host.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <sys/resource.h>

#include <array>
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

// A camera picture: 4032x3024, a gradient with shapes and sensor-like noise, as a JPEG of a
// few megabytes; written once and copied, so that every message has a file of its own.
QStringList writeCameraPictures(const test::TempDir &dir, int count)
{
    QImage image(4032, 3024, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(200, 170, 120));
    gradient.setColorAt(1, QColor(40, 90, 150));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 70));
    for (int i = 0; i < 30; ++i)
        painter.drawEllipse(QPoint((i * 613) % image.width(), (i * 389) % image.height()),
                            150 + i * 11, 120 + i * 9);
    painter.end();
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(noise.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    const QString first = dir.path(QStringLiteral("IMG_0000.JPG"));
    image.save(first, "JPEG", 90);
    QStringList paths{first};
    for (int k = 1; k < count; ++k) {
        paths.append(dir.path(QStringLiteral("IMG_%1.JPG").arg(k, 4, 10, QLatin1Char('0'))));
        QFile::copy(first, paths.last());
    }
    return paths;
}

constexpr int kMouseMessages = 280;
constexpr int kMousePictures = 72;
constexpr int kMouseFlagged = 120;

// The conversation of the dossier built by mouse: long enough for `flagged` items beside the
// pictures' neighbours.
int mouseMessages(int flagged)
{
    return std::max(kMouseMessages, flagged * 7 / 3);
}

// Message i carries picture k when i == k * messages / pictures.
bool carriesPicture(int i, int messages = kMouseMessages)
{
    return (i * kMousePictures) % messages < kMousePictures;
}

ReportData pictureConversation(const QStringList &pictures, int messages = kMouseMessages)
{
    ReportData data;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    int k = 0;
    for (int i = 0; i < messages; ++i) {
        SmsRow row;
        row.datetime = LocalStamp::fromText(start.addSecs(1800 * i).toString("yyyy-MM-dd HH:mm:ss"));
        row.direction = messageDirection(i % 3 == 0);
        row.contact = row.handle = QStringLiteral("+33611111111");
        row.name = QStringLiteral("Paul Martin");
        row.text = QStringLiteral("Message %1: on se voit samedi devant l'école, pas avant dix heures").arg(i);
        if (carriesPicture(i, messages) && k < pictures.size())
            row.media = {MediaItem{QStringLiteral("image"), pictures[k++], QStringLiteral("jpg"),
                                   QStringLiteral("IMG.JPG"), {}}};
        data.sms.append(row);
    }
    return data;
}

// The service's answer: every picture message, after them the messages next to them, then the
// others in order, up to `count`; payload ids follow the conversation's order from 1.
QJsonArray flaggedItems(int count)
{
    const int messages = mouseMessages(count);
    const auto picture = [messages](int i) { return carriesPicture(i, messages); };
    QList<int> flagged;
    for (int i = 0; i < messages; ++i)
        if (picture(i))
            flagged.append(i);
    for (int i = 0; i < messages && flagged.size() < count; ++i)
        if (!picture(i) && ((i > 0 && picture(i - 1)) || picture(i + 1)))
            flagged.append(i);
    for (int i = 0; i < messages && flagged.size() < count; ++i)
        if (!flagged.contains(i))
            flagged.append(i);
    std::sort(flagged.begin(), flagged.end());
    QJsonArray items;
    for (int i : flagged)
        items.append(QJsonObject{{"id", i + 1}, {"theme", "Menaces"}, {"why", "Photo envoyée"},
                                 {"force", 3}});
    return items;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs = 600000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// The first `count` messages of the picture-free conversation, each with a theme and an
// explanation as the service words them: a sentence, or with `whyChars` the sentence said again
// until the explanation runs to about that many characters.
QJsonArray firstItems(int count, int whyChars)
{
    QJsonArray items;
    for (int i = 0; i < std::min(count, kMouseMessages); ++i) {
        const QString sentence = QStringLiteral("Personne A annonce qu'il ne viendra pas samedi (%1) et "
                                                "menace de ne plus répondre si on insiste. ").arg(i);
        QString why = sentence;
        while (why.size() < whyChars)
            why += sentence;
        items.append(QJsonObject{{"id", i + 1},
                                 {"theme", i % 2 ? "Menaces" : "Refus de visite"},
                                 {"why", why.trimmed()},
                                 {"force", 2 + i % 2}});
    }
    return items;
}

// An assistant that has the user's consent and asks the local stand-in of the service.
std::unique_ptr<AssistantService> consentedAssistant(const test::LocalHttpServer &server)
{
    AssistantService::Setup setup;
    setup.preferences = std::make_unique<MemoryPreferences>();
    setup.preferences->setValue(AssistantService::kConsentKey, true);
    setup.environment = QProcessEnvironment();
    setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), server.url().toString());
    return std::make_unique<AssistantService>(std::move(setup));
}

// The report over `data` in `window` as the program makes it (the application's theme and
// style sheet), at 1600x1000, shown and given time to lay out.
ReportScreen *openReport(ProbedApplication &app, QWidget &window, test::FakeDesktop &desktop,
                         AssistantService &assistant, const ReportData &data)
{
    installTheme(app, buildTheme(Brightness::Light));
    window.resize(1600, 1000);
    new ModalHost(&window);
    ReportScreen::Setup setup{.path = "/nowhere", .deviceName = "Bench", .onBack = [] {},
                              .snapshot = SnapshotSettings{}, .desktop = desktop.services(),
                              .assistant = &assistant, .load = false};
    auto *screen = new ReportScreen(std::move(setup), &window);
    screen->resize(window.size());
    window.show();
    screen->applyLoaded(ReportIndex::build(data, l10n::tr()));
    QTest::qWait(500);
    return screen;
}

// What the --analysis runs time, in this order.
enum class Phase { Reply, Scroll, Search, Clear };
constexpr const char *kPhaseNames[] = {"reply", "scroll", "search", "clear"};
constexpr int kPhases = 4;

// The longest stall since `probe` was last reset, and what it was.
Stall longestSince(StallProbe &probe)
{
    probe.loopTurned();
    return probe.longest().value_or(Stall{});
}

// Scrolls the review from its top to its end with the wheel, a few notches at a time, as a user
// reads through it.
void scrollThrough(QAbstractScrollArea *list)
{
    QScrollBar *bar = list->verticalScrollBar();
    QWidget *viewport = list->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int step = 0; step < 400 && (step < 2 || bar->value() < bar->maximum()); ++step) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -600), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QTest::qWait(15);
    }
}

// One run: the reply taken, the list scrolled through, a search typed and cleared. Returns the
// longest stall of each phase; *found is how many items the search showed.
std::optional<std::array<Stall, kPhases>> analysisRun(ProbedApplication &app, EvidenceDialog *dialog,
                                                      qsizetype *found)
{
    std::array<Stall, kPhases> longest;
    auto *probe = new StallProbe(QString(), 1);
    app.setProbe(std::unique_ptr<StallProbe>(probe));
    QTest::mouseClick(dialog->setupView()->runButton(), Qt::LeftButton);
    if (!waitUntil([&] { return dialog->state().step == EvidenceStep::Review; }, 60000))
        return std::nullopt;
    QTest::qWait(300);
    longest[int(Phase::Reply)] = longestSince(*probe);
    EvidenceReviewView *review = dialog->reviewView();

    probe->reset();
    scrollThrough(review->findChild<QAbstractScrollArea *>());
    QTest::qWait(300);
    longest[int(Phase::Scroll)] = longestSince(*probe);

    probe->reset();
    QTest::mouseClick(review->searchField(), Qt::LeftButton);
    QTest::keyClicks(review->searchField(), QStringLiteral("refus"), Qt::NoModifier, 120);
    QTest::qWait(300);
    longest[int(Phase::Search)] = longestSince(*probe);
    *found = dialog->shownItems().size();

    probe->reset();
    QTest::mouseClick(review->clearSearchButton(), Qt::LeftButton);
    QTest::qWait(500);
    longest[int(Phase::Clear)] = longestSince(*probe);
    app.setProbe(nullptr);
    QTest::mouseClick(review->backButton(), Qt::LeftButton);
    QTest::qWait(300);
    return longest;
}

int analysis(ProbedApplication &app, int flagged, int runs)
{
    test::LocalHttpServer server;
    const std::unique_ptr<AssistantService> service = consentedAssistant(server);
    AssistantService &assistant = *service;
    test::FakeDesktop desktop;
    QWidget window;
    ReportScreen *screen = openReport(app, window, desktop, assistant, pictureConversation({}));
    QTest::mouseClick(screen->header()->evidenceButton(), Qt::LeftButton);
    EvidenceDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = window.findChild<EvidenceDialog *>()) != nullptr; }, 30000)) {
        std::fprintf(stderr, "the evidence builder did not open\n");
        return 1;
    }
    QTest::qWait(300);
    QTest::mouseClick(dialog->setupView()->themeChips().at(1), Qt::LeftButton);
    QTest::qWait(100);
    const struct {
        const char *name;
        int whyChars;
    } cases[] = {{"explanations of a sentence", 0}, {"explanations of about 3,000 characters", 3000}};
    for (const auto &c : cases) {
        server.route(AssistantService::kEvidencePath,
                     test::LocalHttpServer::json(200, {{"items", firstItems(flagged, c.whyChars)}}));
        std::printf("%d flagged messages, %s:\n", flagged, c.name);
        std::array<QList<qint64>, kPhases> all;
        for (int run = 1; run <= runs; ++run) {
            qsizetype found = 0;
            const auto longest = analysisRun(app, dialog, &found);
            if (!longest) {
                std::fprintf(stderr, "the analysis gave no review\n");
                return 1;
            }
            std::printf("  run %d (the search shows %lld of %lld):", run, qlonglong(found),
                        qlonglong(dialog->state().items.size()));
            for (int p = 0; p < kPhases; ++p) {
                all[p].append((*longest)[p].ms);
                std::printf(" %s %lld ms%s", kPhaseNames[p], (*longest)[p].ms, p + 1 < kPhases ? "," : "\n");
            }
            for (int p = 0; p < kPhases; ++p) {
                if ((*longest)[p].ms >= 100)
                    std::printf("    %s: %s\n", kPhaseNames[p], qPrintable((*longest)[p].what));
            }
            std::fflush(stdout);
        }
        std::printf("  longest stall, median and worst of %d runs:", runs);
        for (int p = 0; p < kPhases; ++p) {
            std::sort(all[p].begin(), all[p].end());
            std::printf(" %s %lld / %lld ms%s", kPhaseNames[p], all[p][all[p].size() / 2],
                        all[p].last(), p + 1 < kPhases ? "," : "\n");
        }
    }
    return 0;
}

int byMouse(ProbedApplication &app, int count)
{
    test::TempDir dir;
    std::printf("writing %d camera pictures...\n", kMousePictures);
    std::fflush(stdout);
    const QStringList pictures = writeCameraPictures(dir, kMousePictures);
    test::LocalHttpServer server;
    server.route(AssistantService::kEvidencePath,
                 test::LocalHttpServer::json(200, {{"items", flaggedItems(count)}}));
    const std::unique_ptr<AssistantService> service = consentedAssistant(server);
    AssistantService &assistant = *service;
    test::FakeDesktop desktop;
    const QString pdf = dir.path(QStringLiteral("Dossier.pdf"));
    desktop.dialogs.answer = pdf;

    QWidget window;
    ReportScreen *screen = openReport(app, window, desktop, assistant,
                                      pictureConversation(pictures, mouseMessages(count)));

    QPushButton *evidence = screen->header()->evidenceButton();
    if (!evidence->isVisible()) {
        std::fprintf(stderr, "no evidence button on the report (category %s)\n",
                     qPrintable(screen->state().cat));
        return 1;
    }
    QTest::mouseClick(evidence, Qt::LeftButton);
    EvidenceDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = window.findChild<EvidenceDialog *>()) != nullptr; }, 30000)) {
        std::fprintf(stderr, "the evidence builder did not open\n");
        return 1;
    }
    QTest::qWait(300);
    QTest::mouseClick(dialog->setupView()->themeChips().at(1), Qt::LeftButton);
    QTest::qWait(100);

    auto *probe = new StallProbe(QString(), StallProbe::kThresholdMs);
    app.setProbe(std::unique_ptr<StallProbe>(probe));
    QElapsedTimer wall;
    wall.start();
    QTest::mouseClick(dialog->setupView()->runButton(), Qt::LeftButton);
    if (!waitUntil([&] { return dialog->state().step == EvidenceStep::Review; }, 60000)) {
        std::fprintf(stderr, "the analysis gave no review\n");
        return 1;
    }
    const qint64 analysed = wall.elapsed();
    QTest::qWait(300);
    QTest::mouseClick(dialog->reviewView()->generateButton(), Qt::LeftButton);
    QElapsedTimer build;
    build.start();
    if (!waitUntil([&] { return dialog->state().step == EvidenceStep::Done; })) {
        std::fprintf(stderr, "the dossier was not built\n");
        return 1;
    }
    const qint64 built = build.elapsed();
    QTest::qWait(300);
    probe->finish();

    qint64 sum = 0;
    int over = 0;
    QList<Stall> stalls = probe->stalls();
    for (const Stall &s : std::as_const(stalls)) {
        if (s.ms >= 100) {
            sum += s.ms;
            ++over;
        }
    }
    std::sort(stalls.begin(), stalls.end(), [](const Stall &a, const Stall &b) { return a.ms > b.ms; });
    std::printf("kept items: %d, pages: %s\n", int(dialog->state().items.size()),
                QFileInfo::exists(pdf) ? "written" : "missing");
    std::printf("analysis and review: %.1f s; build: %.1f s\n", analysed / 1000.0, built / 1000.0);
    std::printf("longest stall: %lld ms\n", stalls.isEmpty() ? 0LL : stalls.first().ms);
    std::printf("stalls of 100 ms or more: %d, %.1f s in all\n", over, sum / 1000.0);
    for (qsizetype i = 0; i < std::min<qsizetype>(8, stalls.size()); ++i)
        std::printf("  %5lld ms  %s\n", stalls[i].ms, qPrintable(stalls[i].what));
    app.setProbe(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ProbedApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--by-mouse"))) {
        const int flagged = args.value(args.indexOf(QStringLiteral("--by-mouse")) + 1).toInt();
        return byMouse(app, flagged > 0 ? flagged : kMouseFlagged);
    }
    if (args.contains(QStringLiteral("--analysis"))) {
        const qsizetype at = args.indexOf(QStringLiteral("--analysis"));
        const qsizetype runsAt = args.indexOf(QStringLiteral("--runs"));
        const int flagged = args.value(at + 1).toInt() > 0 ? args.value(at + 1).toInt() : 132;
        const int runs = runsAt >= 0 && args.value(runsAt + 1).toInt() > 0
                             ? args.value(runsAt + 1).toInt()
                             : 5;
        return analysis(app, flagged, runs);
    }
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
    builder.sources = evidenceSources(screen->state().data);
    builder.preselected = {builder.sources.first().identity()};
    builder.capture = [screen](const EvidenceSource &source, const AiMessage &m) {
        return screen->captureMessage(source.cat, source.key, qint32(m.ref), CaptureView::Dossier);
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
