// Opening a conversation of 50,000 messages in the thread, and jumping to messages anywhere in it;
// the same conversation with 500 photos, a voice message and a file every so often, scrolled
// through (thumbnails built, converted and decoded as they come into view);
// the report screen's messaging view over 200,000 messages: switching the open conversation and
// changing the search.
#include "screens/report/report_screen.h"
#include "screens/report/report_thread.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_fixture.h"
#include "screens/thread/thread_view.h"
#include "support/temp_home.h"

#include "l10n/app_localizations.h"
#include "theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

namespace lumaret {
namespace {

constexpr int kMessages = 50000;

const ThreadConvo &bigConvo()
{
    static const ThreadConvo convo = test::longConvo(kMessages, true);
    return convo;
}

// A thread view in the light theme, shown at a desktop size.
struct ShownThread {
    ShownThread()
    {
        installColors(&view, AppColors::light());
        view.resize(720, 800);
        view.show();
    }
    ThreadView view;
};

// Another conversation, then convo: opening it from its newest end.
void openThreadOf(benchmark::State &state, const ThreadConvo &convo)
{
    ShownThread shown;
    ThreadView &view = shown.view;
    ThreadConvo other = test::longConvo(10);
    other.key = QStringLiteral("other");
    for (auto _ : state) {
        view.setInput({QStringLiteral("sms"), {}, other, std::nullopt});
        view.setInput({QStringLiteral("sms"), {}, convo, std::nullopt});
        benchmark::DoNotOptimize(view.list()->bubbles().size());
    }
}

void openThread(benchmark::State &state)
{
    openThreadOf(state, bigConvo());
}
BENCHMARK(openThread)->Unit(benchmark::kMillisecond);

void jumpTo(benchmark::State &state)
{
    ShownThread shown;
    ThreadView &view = shown.view;
    view.setInput({QStringLiteral("sms"), {}, bigConvo(), std::nullopt});
    int target = 7;
    for (auto _ : state) {
        target = (target * 7919 + 12345) % kMessages;  // a fresh part of the thread each time
        view.jumpTo(target);
        benchmark::DoNotOptimize(view.list()->itemRect(target));
    }
}
BENCHMARK(jumpTo)->Unit(benchmark::kMicrosecond);

void scrollByAScreen(benchmark::State &state)
{
    ShownThread shown;
    ThreadView &view = shown.view;
    view.setInput({QStringLiteral("sms"), {}, bigConvo(), std::nullopt});
    for (auto _ : state)
        view.list()->scrollByPixels(800);
}
BENCHMARK(scrollByAScreen)->Unit(benchmark::kMicrosecond);

constexpr int kPhotos = 500;

// The big conversation with attachments: every 100th message a photo (a real JPEG of its own,
// alternately landscape and portrait), every 250th a voice message, every 333rd a PDF.
const ThreadConvo &convoWithAttachments()
{
    static test::TempDir dir;
    static const ThreadConvo convo = [] {
        ThreadConvo c = test::longConvo(kMessages, true);
        for (int p = 0; p < kPhotos; ++p) {
            const QString path = dir.path(QStringLiteral("photo%1.jpg").arg(p));
            QImage image(p % 2 ? QSize(480, 640) : QSize(640, 480), QImage::Format_RGB32);
            image.fill(QColor::fromHsv(p * 37 % 360, 120, 220));
            image.save(path, "JPEG", 80);
            ThreadMessage &m = c.messages[p * 100 + 50];
            m.text = QStringLiteral("Photo");
            m.media = {MediaItem{QStringLiteral("image"), path, QStringLiteral("jpg"), {}, {}}};
        }
        for (int i = 125; i < kMessages; i += 250)
            c.messages[i].media = {MediaItem{QStringLiteral("audio"), dir.path(QStringLiteral("v.m4a")),
                                             QStringLiteral("m4a"), {}, 42.0}};
        for (int i = 77; i < kMessages; i += 333)
            c.messages[i].media.append(MediaItem{QStringLiteral("file"), dir.path(QStringLiteral("f.pdf")),
                                                 QStringLiteral("pdf"), QStringLiteral("Bill.pdf"), {}});
        return c;
    }();
    return convo;
}

void openThreadWithAttachments(benchmark::State &state)
{
    openThreadOf(state, convoWithAttachments());
}
BENCHMARK(openThreadWithAttachments)->Unit(benchmark::kMillisecond);

// One screen further up each time, through the whole thread and back to the newest end, each
// step painted and the thumbnails' results handled as they arrive; the first pass converts and
// decodes, the later ones find the memos.
void scrollThrough(benchmark::State &state, const ThreadConvo &convo)
{
    ShownThread shown;
    ThreadView &view = shown.view;
    view.setInput({QStringLiteral("sms"), {}, convo, std::nullopt});
    int steps = 0;
    for (auto _ : state) {
        if (++steps % 400 == 0)
            view.list()->scrollToBottom();
        view.list()->scrollByPixels(800);
        QCoreApplication::processEvents();
    }
}

void scrollPainted(benchmark::State &state)
{
    scrollThrough(state, bigConvo());
}
BENCHMARK(scrollPainted)->Unit(benchmark::kMicrosecond);

void scrollWithAttachments(benchmark::State &state)
{
    scrollThrough(state, convoWithAttachments());
}
BENCHMARK(scrollWithAttachments)->Unit(benchmark::kMicrosecond);

// Scrolling back over photos already seen: memos and decoded pictures only.
void scrollBackOverPhotos(benchmark::State &state)
{
    ShownThread shown;
    ThreadView &view = shown.view;
    view.setInput({QStringLiteral("sms"), {}, convoWithAttachments(), std::nullopt});
    for (int i = 0; i < 30; ++i) {  // a first pass over the newest screens, left to settle
        view.list()->scrollByPixels(800);
        QCoreApplication::processEvents();
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    int steps = 0;
    for (auto _ : state) {
        view.list()->scrollByPixels(++steps % 60 < 30 ? -800 : 800);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(scrollBackOverPhotos)->Unit(benchmark::kMicrosecond);

constexpr int kReportMessages = 200000;
const QString kBigKey = QStringLiteral("+33600000001");

// 200,000 SMS: every fourth in one conversation (50,000), the others over 450 more; one message
// in ten holds the word "gare".
std::shared_ptr<const ReportIndex> bigReport()
{
    static const std::shared_ptr<const ReportIndex> index = [] {
        ReportData data;
        data.sms.reserve(kReportMessages);
        const QDateTime start(QDate(2022, 1, 1), QTime(8, 0));
        for (int i = 0; i < kReportMessages; ++i) {
            const QString key = i % 4 == 0 ? kBigKey : QStringLiteral("+3361%1").arg(i % 600, 5, 10, QLatin1Char('0'));
            QString text = QStringLiteral("Message %1 about the plans for the weekend").arg(i);
            if (i % 10 == 0)
                text += QStringLiteral(", rendez-vous à la gare");
            data.sms.append(SmsRow{LocalStamp::fromText(start.addSecs(i * 300).toString(
                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                                   i % 3 == 0 ? QStringLiteral("envoyé") : QStringLiteral("reçu"),
                                   key, key, text, {}, std::nullopt});
        }
        return ReportIndex::build(std::move(data), l10n::tr());
    }();
    return index;
}

// A host in the light theme, which the screen reads its colours from while it is made.
struct ThemedHost {
    ThemedHost() { installColors(&widget, AppColors::light()); }
    QWidget widget;
};

// The report screen on the big report, shown at a desktop size, its views on screen.
struct ShownReport {
    ShownReport()
        : screen(ReportScreen::Setup{.path = QStringLiteral("/bench"),
                                     .deviceName = QStringLiteral("Bench Phone"),
                                     .onBack = [] {},
                                     .load = false},
                 &host.widget)
    {
        host.widget.resize(1280, 800);
        screen.resize(1280, 800);
        host.widget.show();
        screen.applyLoaded(bigReport());
        settle();
    }
    // Waits for the worker's views, then lets the thread lay out and paint.
    void settle()
    {
        while (screen.viewsPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    ThemedHost host;
    ReportScreen screen;
};

void reportSwitchConversation(benchmark::State &state)
{
    ShownReport shown;
    const QString small = QStringLiteral("+336100001");
    for (auto _ : state) {
        shown.screen.openKey(small);
        shown.screen.openKey(kBigKey);
        shown.settle();
        benchmark::DoNotOptimize(shown.screen.messagesView()->thread()->model()->rowCount());
    }
    if (shown.screen.messagesView()->thread()->model()->rowCount() != kReportMessages / 4)
        state.SkipWithError("the big conversation is not open");
}
BENCHMARK(reportSwitchConversation)->Unit(benchmark::kMillisecond);

void reportSearchKeystroke(benchmark::State &state)
{
    ShownReport shown;
    shown.screen.openKey(kBigKey);
    const QString word = QStringLiteral("gare");
    qsizetype n = 0;
    for (auto _ : state) {
        n = n % word.size() + 1;  // typing the word again and again, one letter each time
        shown.screen.setSearch(word.left(n));
        shown.settle();
        benchmark::DoNotOptimize(shown.screen.messagesView()->thread()->model()->rowCount());
    }
}
BENCHMARK(reportSearchKeystroke)->Unit(benchmark::kMillisecond);

// For comparison: what every filter change would cost if the messaging view took every
// conversation with all its messages, as the thread takes the open one.
void reportEveryConversationAsThread(benchmark::State &state)
{
    const std::shared_ptr<const ReportIndex> index = bigReport();
    const QList<Convo> convos = makeConvos(*index, QStringLiteral("sms"), ReportFilters{});
    for (auto _ : state) {
        qsizetype messages = 0;
        for (const Convo &convo : convos)
            messages += reportThreadConvo(*index, u"sms", convo).messages.size();
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(reportEveryConversationAsThread)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumaret

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto english = lumaret::lookupAppLocalizations(QStringLiteral("en"));
    lumaret::l10n::setTr(*english);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
