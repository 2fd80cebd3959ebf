// The report's derived views on the large synthetic backup: the index built once after the read,
// one search keystroke over all SMS (filter, group, sort), the other filters, and the time from
// the read's result to the first drawn list of the report screen.
//
// Usage: bench_report_views [--messages N] [DATA_FOLDER]   (default 250,000 messages; the data
//        folder defaults to bench-data beside the binary, shared with bench_read_backup; the
//        backup is built on first use)
#include "l10n/app_localizations.h"
#include "screens/report/report_data_model.h"
#include "screens/report/report_screen.h"
#include "services/reading/backup_reader.h"
#include "support/peak_memory.h"
#include "support/sample_backup.h"
#include "theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// Best and median of repeats, in milliseconds.
struct Timing {
    double best = 0;
    double median = 0;
};

Timing timeIt(int repeats, const std::function<void()> &work)
{
    QList<double> ms;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.append(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.first(), ms[ms.size() / 2]};
}

void report(const char *what, const Timing &t)
{
    std::printf("%-58s %10.1f %10.1f\n", what, t.best, t.median);
}

// Typing a word letter by letter: each prefix is one keystroke over all SMS, as the
// conversations (makeConvos) or as the rows of every column (filterRows).
Timing keystrokes(const ReportIndex &index, const QString &word, bool rows = false)
{
    QList<double> all;
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (qsizetype n = 1; n <= word.size(); ++n) {
            ReportFilters f;
            f.search = word.left(n);
            QElapsedTimer t;
            t.start();
            const qsizetype found =
                rows ? filterRows(index, f).size() : makeConvos(index, "sms", f).size();
            all.append(double(t.nsecsElapsed()) / 1e6);
            if (found < 0)
                std::abort();
        }
    }
    std::sort(all.begin(), all.end());
    return {all.first(), all[all.size() / 2]};
}

// Waits for the screen's views (a large category's come from a worker), then draws it once at
// pixel ratio 2.
void drawWhenReady(ReportScreen &screen)
{
    while (screen.viewsPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QImage image(screen.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    screen.render(&image);
}

// From the read's result to the first list drawn: the screen receives the index, waits for its
// views, lays out and paints once at pixel ratio 2 (with the open conversation's thread in the
// messaging categories).
Timing firstList(const std::shared_ptr<const ReportIndex> &index, const QString &cat)
{
    return timeIt(5, [&] {
        ReportScreen screen(ReportScreen::Setup{.path = "/bench",
                                                .deviceName = "Bench Phone",
                                                .onBack = [] {},
                                                .load = false});
        screen.resize(1280, 800);
        screen.applyLoaded(index);
        if (screen.state().cat != cat)
            screen.setCat(cat);
        drawWhenReady(screen);
    });
}


double peakMiB() { return double(peakResidentKiB()) / 1024; }


// Child: the window as a user meets it, alone in its process: the read, the index, the screen
// with its first list drawn, then a search typed letter by letter, each keystroke's list drawn;
// prints the peak memory before the search and after it.
int childWindow(const QString &dir)
{
    std::shared_ptr<const ReportIndex> index =
        ReportIndex::build(readBackupData(dir, std::nullopt), l10n::tr());
    ReportScreen screen(ReportScreen::Setup{.path = "/bench",
                                            .deviceName = "Bench Phone",
                                            .onBack = [] {},
                                            .load = false});
    screen.resize(1280, 800);
    screen.applyLoaded(index);
    if (screen.state().cat != u"sms")
        screen.setCat("sms");
    drawWhenReady(screen);
    const double listed = peakMiB();
    const QString word = QStringLiteral("marie");
    for (qsizetype n = 1; n <= word.size(); ++n) {
        screen.setSearch(word.left(n));
        drawWhenReady(screen);
    }
    std::printf("%.1f %.1f\n", listed, peakMiB());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installTheme(app, buildTheme(Brightness::Light));
    QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--window")
        return childWindow(args[2]);
    int messages = 250000;
    const qsizetype at = args.indexOf(QStringLiteral("--messages"));
    if (at > 0 && at + 1 < args.size()) {
        messages = args[at + 1].toInt();
        args.remove(at, 2);
    }
    const QString data =
        args.size() > 1 ? args[1] : QCoreApplication::applicationDirPath() + "/bench-data";
    const QString plain = QStringLiteral("%1/%2/plain").arg(data).arg(messages);
    ensureLargeBackup(plain, std::nullopt, benchSampleSize(messages));

    ReportData read = readBackupData(plain, std::nullopt);
    std::printf("%lld SMS, %lld WhatsApp, %lld calls, %lld contacts; %d cores\n",
                qlonglong(read.sms.size()), qlonglong(read.whatsapp.size()),
                qlonglong(read.calls.size()), qlonglong(read.contacts.size()),
                QThread::idealThreadCount());
    std::printf("%-58s %10s %10s\n", "measure", "best (ms)", "median");
    std::shared_ptr<const ReportIndex> index;
    report("index build (on the reading worker)", timeIt(3, [&] {
               index.reset();
               index = ReportIndex::build(read, l10n::tr());
           }));
    report("search keystroke over all SMS, typing \"marie\"", keystrokes(*index, "marie"));
    report("search keystroke over all SMS, typing \"zzzz\" (no hit)", keystrokes(*index, "zzzz"));
    report("search keystroke over all SMS rows, typing \"marie\"", keystrokes(*index, "marie", true));
    report("search keystroke over all SMS rows, typing \"2024-03-0\"",
           keystrokes(*index, "2024-03-0", true));
    ReportFilters dated;
    dated.from = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    dated.to = QDateTime(QDate(2024, 6, 30), QTime(0, 0));
    report("date bounds: SMS conversations regrouped and renamed",
           timeIt(5, [&] { makeConvos(*index, "sms", dated); }));
    report("date bounds: SMS kind counts", timeIt(5, [&] { kindCounts(*index, dated); }));
    ReportFilters kind;
    kind.kind = "audio";
    report("kind \"audio\" over all SMS", timeIt(5, [&] { makeConvos(*index, "sms", kind); }));
    ReportFilters calls;
    calls.cat = "calls";
    calls.search = "06";
    report("search over all calls (filterRows)", timeIt(5, [&] { filterRows(*index, calls); }));
    report("read result -> first drawn list (sms)", firstList(index, "sms"));
    report("read result -> first drawn list (calls)", firstList(index, "calls"));
    index.reset();
    read = ReportData();

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--window", plain});
    child.waitForFinished(-1);
    const QList<QByteArray> peaks = child.readAllStandardOutput().trimmed().split(' ');
    std::printf("%-58s %10s\n", "peak memory of the window: read, index, first list (MiB)",
                peaks.value(0).constData());
    std::printf("%-58s %10s\n", "peak memory of the window, \"marie\" typed (MiB)",
                peaks.value(1).constData());
    return 0;
}
