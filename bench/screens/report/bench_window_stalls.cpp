// How long the window stops answering during the common actions of the report, on the demo
// backup and on the large benchmark backup (1.25M messages by default). The real window (root,
// theme, dialog host and the report screen reading the backup itself) runs offscreen; each action
// is started from the event loop as a click would be, and the stall probe times every event the
// UI thread delivers until the action is done and the window has been idle a moment. Printed per
// action: the longest stall, what it was, the wall time until the action was done and the
// process's peak memory so far and what it holds once the action is done.
//
// Usage: bench_window_stalls [--messages N] [--conversations C] [--only demo|large]
//                            [--entries 2000,20000] [DATA_FOLDER]
//        (--conversations: the SMS in C conversations instead of the sample's proportion, for
//        threads of a hundred thousand messages; that backup is kept in N-C beside the other)
//        (DATA_FOLDER defaults to bench-data beside the binary, shared with bench_read_backup,
//        whose generator writes the large backup there on first use). Each backup runs in a child
//        process of its own.
#include "audio_channel.h"
#include "l10n/app_localizations.h"
#include "locale_controller.h"
#include "main_window.h"
#include "media_player_track.h"
#include "probed_application.h"
#include "screens/report/report_filters.h"
#include "screens/report/report_screen.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_list.h"
#include "screens/thread/thread_view.h"
#include "screens/exports/report_exporter.h"
#include "services/assistant/ai_history.h"
#include "services/assistant/assistant.h"
#include "services/base/method_channel.h"
#include "services/base/preferences.h"
#include "services/media/audio_player.h"
#include "support/fake_desktop.h"
#include "support/sample_backup.h"
#include "tarnwick_app.h"
#include "widgets/assistant_panel/assistant_dialog.h"
#include "widgets/assistant_panel/history_dialog.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/photo_library/photo_grid.h"
#include "widgets/photo_library/photo_library.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace lumaret;
using namespace lumaret::test;

namespace {

constexpr int kActionTimeoutMs = 120000;
// After an action is done the window keeps running this long, so that its follow-up work
// (lazy building, animations, deferred layouts) is measured with it.
constexpr int kQuietMs = 400;
constexpr int kScrollSteps = 40;

struct Outcome {
    QString action;
    qint64 stallMs = 0;
    QString what;
    qint64 wallMs = 0;
    bool done = true;
};

// Runs the event loop as the program does (waiting for events between turns) until `done` holds
// or the time-out, checking every few milliseconds.
bool runUntil(const std::function<bool()> &done, int timeoutMs = kActionTimeoutMs)
{
    QEventLoop loop;
    bool ok = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return ok;
}

void quiet(int ms = kQuietMs)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A memory figure of the process from its status (VmHWM: the most it has held; VmRSS: what it
// holds now), in MB; -1 when it cannot be read.
qint64 statusMegabytes(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

qint64 peakMegabytes() { return statusMegabytes("VmHWM:"); }
qint64 nowMegabytes() { return statusMegabytes("VmRSS:"); }

// Writes count saved assistant entries on the conversation key of backup, then times reading them
// back. Runs in a process of its own (see Driver::writeHistory).
void writeHistory(const QString &backup, int count, const QString &convoKey, const QString &convoTitle)
{
    // Realistic answers: a few paragraphs, a list, citations with their messages.
    QList<AiHistoryEntry> entries;
    entries.reserve(count);
    const QDateTime start(QDate(2024, 1, 1), QTime(9, 0));
    for (int i = 0; i < count; ++i) {
        AiHistoryEntry e;
        e.at = start.addSecs(qint64(i) * 60);
        e.id = QString::number(e.at.toMSecsSinceEpoch() * 1000);
        e.cat = QStringLiteral("sms");
        e.convoKey = convoKey;
        e.convoTitle = convoTitle;
        e.question = QStringLiteral("Question %1: what was agreed about the rent and the keys?").arg(i);
        e.answer = QStringLiteral(
                       "## Summary %1\n\nPersonne A asked about the rent on several occasions [#3] and "
                       "a payment was **promised** for the end of the month [#7].\n\n- First reminder "
                       "[#3]\n- Promise of payment [#7]\n- Keys handed back [#12]\n\nNothing later "
                       "says whether it was paid.")
                       .arg(i);
        e.scope = QStringLiteral("420 messages analyzed");
        for (const int n : {3, 7, 12})
            e.cited.insert(n, CitedMessage{QStringLiteral("2024-03-0%1 10:00:00").arg(n % 9 + 1),
                                           QStringLiteral("Message %1 of the excerpt").arg(n),
                                           QStringLiteral("reçu")});
        entries.append(std::move(e));
    }
    std::reverse(entries.begin(), entries.end());  // newest first, as stored
    AiHistory::_save(backup, entries).waitForFinished();
    QElapsedTimer t;
    t.start();
    AiHistory::load(backup).waitForFinished();
    std::printf("  (%d saved entries: the history reads in %lld ms on its worker)\n", count, t.elapsed());
}

class Driver {
public:
    Driver(StallProbe &probe, QString backup, QString scratch, QList<int> entries)
        : _probe(probe), _backup(std::move(backup)), _scratch(std::move(scratch)),
          _entries(std::move(entries))
    {
        AssistantService::Setup setup;
        setup.preferences = std::make_unique<MemoryPreferences>();
        setup.preferences->setValue(AssistantService::kConsentKey, true);
        // No address: nothing leaves the machine, and nothing needs to.
        setup.environment = QProcessEnvironment();
        _assistant = std::make_unique<AssistantService>(std::move(setup));
        _locale = std::make_unique<LocaleController>(
            std::make_unique<MemoryPreferences>(), SnapshotSettings{},
            [] { return QStringList{QStringLiteral("en")}; });
        _locale->load();
        // Voice messages play through the runner's own player, as in the program.
        _audio = std::make_unique<AudioChannel>(
            _channels, [] { return std::make_unique<MediaPlayerTrack>(); });
        AudioController::instance().setChannels(&_channels);
    }

    // Starts `action` from the event loop (or, as the program's start-up runs, before the loop
    // runs again), waits for `done`, and keeps the longest stall.
    Outcome measure(const QString &name, const std::function<void()> &action,
                    const std::function<bool()> &done, bool fromLoop = true)
    {
        quiet(150);
        _probe.reset();
        QElapsedTimer wall;
        wall.start();
        if (fromLoop)
            QTimer::singleShot(0, qApp, action);
        else
            action();
        Outcome o{name, 0, {}, 0};
        o.done = runUntil(done);
        o.wallMs = wall.elapsed();
        quiet();
        if (const auto &longest = _probe.longest()) {
            o.stallMs = longest->ms;
            o.what = longest->what;
        }
        std::printf("  %-46s %9lld %9lld %7lld %6lld%s  %s\n", qPrintable(name), o.stallMs, o.wallMs,
                    peakMegabytes(), nowMegabytes(), o.done ? "" : " (not done)", qPrintable(o.what));
        std::fflush(stdout);
        return o;
    }

    // A sequence of steps, each started from the event loop; the longest stall of all.
    Outcome measureSteps(const QString &name, int steps, const std::function<void(int)> &step)
    {
        quiet(150);
        _probe.reset();
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < steps; ++i) {
            QTimer::singleShot(0, qApp, [&step, i] { step(i); });
            quiet(40);
        }
        const qint64 wallMs = wall.elapsed();
        quiet();
        Outcome o{name, 0, {}, wallMs};
        if (const auto &longest = _probe.longest()) {
            o.stallMs = longest->ms;
            o.what = longest->what;
        }
        std::printf("  %-46s %9lld %9lld %7lld %6lld  %s\n", qPrintable(name), o.stallMs, o.wallMs,
                    peakMegabytes(), nowMegabytes(), qPrintable(o.what));
        std::fflush(stdout);
        return o;
    }

    void run();

private:
    ReportScreen *screen() const { return _root ? _root->findChild<ReportScreen *>() : nullptr; }
    QWidget *dialog(const char *name) const
    {
        ModalRoute *top = _root->modalHost()->top();
        return top && top->content() && top->content()->objectName() == QLatin1String(name)
                   ? top->content()
                   : nullptr;
    }
    void closeDialogs()
    {
        while (ModalRoute *top = _root->modalHost()->top())
            top->close();
        quiet(300);
    }
    bool settled() const { return screen() && !screen()->viewsPending(); }
    void startUp();
    void openReport();
    void browse();
    void playVoice();
    void searchHistory();
    void assistant(int entries);
    void exports();
    void scroll(const QString &name, QAbstractScrollArea *area);
    void writeHistory(int count);

    StallProbe &_probe;
    QString _backup;
    QString _scratch;
    QList<int> _entries;
    std::unique_ptr<AssistantService> _assistant;
    std::unique_ptr<LocaleController> _locale;
    FakeDesktop _desktop;
    ChannelRegistry _channels;
    std::unique_ptr<AudioChannel> _audio;
    std::unique_ptr<TarnwickApp> _root;
    QString _convoKey;
    QString _convoTitle;
};

// The program's start-up as main() runs it: the main window with its menus, App's root and the
// home, built and shown before the event loop runs.
void Driver::startUp()
{
    std::unique_ptr<MainWindow> window;
    measure(
        QStringLiteral("start-up (the main window built and shown)"),
        [&window] {
            window = std::make_unique<MainWindow>();
            window->show();
        },
        [&window] { return window->windowHandle() && window->windowHandle()->isExposed(); },
        false);
    window.reset();
    AudioController::instance().setChannels(&_channels);
}

void Driver::openReport()
{
    measure(
        QStringLiteral("open the report"),
        [this] {
            _root = std::make_unique<TarnwickApp>(*_locale, SnapshotSettings{}, [this](QWidget *parent) {
                ReportScreen::Setup setup{.path = _backup,
                                          .deviceName = QStringLiteral("Bench Phone"),
                                          .onBack = [] {},
                                          .snapshot = SnapshotSettings{},
                                          .desktop = _desktop.services(),
                                          .assistant = _assistant.get()};
                return new ReportScreen(std::move(setup), parent);
            });
            _root->resize(1280, 800);
            _root->show();
        },
        [this] { return screen() && screen()->state().data && settled(); });
}

void Driver::browse()
{
    ReportScreen *s = screen();
    measure(QStringLiteral("switch category (to WhatsApp)"), [s] { s->setCat("whatsapp"); },
            [this] { return settled(); });
    measure(QStringLiteral("switch category (back to messages)"), [s] { s->setCat("sms"); },
            [this] { return settled(); });
    const Convo *largest = nullptr;
    for (const Convo &c : s->views().convos)
        if (!largest || c.messages.size() > largest->messages.size())
            largest = &c;
    if (!largest)
        return;
    _convoKey = largest->key;
    _convoTitle = largest->title;
    std::printf("  (largest conversation: %lld messages)\n", qlonglong(largest->messages.size()));
    measure(QStringLiteral("open the largest conversation"), [s, key = _convoKey] { s->openKey(key); },
            [this, s] { return settled() && s->messagesView()->openKey() == _convoKey; });
    scroll(QStringLiteral("scroll it end to end"), s->messagesView()->thread()->list());
    QLineEdit *field = s->toolbar()->searchField();
    const QString word = QStringLiteral("meeting");
    measureSteps(QStringLiteral("type a search (\"meeting\", letter by letter)"), int(word.size()),
                 [field, word](int i) { field->setText(word.left(i + 1)); });
    measure(QStringLiteral("(search results shown)"), [] {}, [this] { return settled(); });
    measure(QStringLiteral("clear the search"), [field] { field->clear(); }, [this] { return settled(); });
    measure(QStringLiteral("set a date filter"),
            [s] { s->setDate(true, QDateTime(QDate(2024, 3, 1), QTime(0, 0))); },
            [this] { return settled(); });
    measure(QStringLiteral("clear the date filter"), [s] { s->clearDates(); }, [this] { return settled(); });
    measure(QStringLiteral("open the photo library"), [s] { s->setCat("photos"); },
            [this, s] { return settled() && s->photoLibrary()->isVisible(); });
    scroll(QStringLiteral("scroll the photo library end to end"), s->photoLibrary()->grid());
    measure(QStringLiteral("switch category (photos to messages)"), [s] { s->setCat("sms"); },
            [this] { return settled(); });
    measure(QStringLiteral("open the photo library again"), [s] { s->setCat("photos"); },
            [this, s] { return settled() && s->photoLibrary()->isVisible(); });
    measure(QStringLiteral("back to the conversation"), [s, key = _convoKey] { s->showConversation("sms", key); },
            [this, s] { return settled() && s->messagesView()->openKey() == _convoKey; });
    playVoice();
}

// The first voice message played in the session: the player is made then.
void Driver::playVoice()
{
    const ReportScreen *s = screen();
    std::optional<MediaItem> voice;
    for (const SmsRow &row : s->state().data->data().sms) {
        for (const MediaItem &item : row.media) {
            if (!voice && item.kind == u"audio" && !item.path.isEmpty())
                voice = item;
        }
        if (voice)
            break;
    }
    if (!voice) {
        std::printf("  (no voice message in this backup)\n");
        return;
    }
    AudioController &audio = AudioController::instance();
    measure(QStringLiteral("play the session's first voice message"),
            [&audio, voice] { audio.toggle(voice->path, voice->ext); },
            [&audio] { return audio.playing() || audio.error(); });
    if (audio.error())
        std::printf("  (it did not play: %s)\n", qPrintable(*audio.error()));
    audio.stop();
}

// Typing in the search of the history dialog open on every saved entry.
void Driver::searchHistory()
{
    auto *h = static_cast<HistoryDialog *>(dialog("historyDialog"));
    if (!h)
        return;
    const QString word = QStringLiteral("rent");
    measureSteps(QStringLiteral("type in the history's search (\"rent\", letter by letter)"),
                 int(word.size()), [h, word](int i) { h->setSearch(word.left(i + 1)); });
    measure(QStringLiteral("clear the history's search"), [h] { h->setSearch(QString()); },
            [h] { return h->shown().size() == h->entries().size(); });
}

void Driver::scroll(const QString &name, QAbstractScrollArea *area)
{
    QScrollBar *bar = area->verticalScrollBar();
    // From where it stands to the far end and back, in even steps.
    const int max = bar->maximum();
    const bool fromBottom = bar->value() > max / 2;
    measureSteps(name, kScrollSteps * 2, [bar, max, fromBottom](int i) {
        const int leg = i < kScrollSteps ? i + 1 : 2 * kScrollSteps - i - 1;
        const int offset = int(qint64(max) * leg / kScrollSteps);
        bar->setValue(fromBottom ? max - offset : offset);
    });
}

void Driver::writeHistory(int count)
{
    // In a process of its own, as the history a user has is on disk before the program starts:
    // the entries made, written and read back here would otherwise count in the window's peak.
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--history", _backup, QString::number(count), _convoKey, _convoTitle});
    helper.waitForFinished(-1);
}

void Driver::assistant(int count)
{
    writeHistory(count);
    // Thumbnails asked for by the scrolls before still occupy the workers; the assistant's wall
    // time is measured once they are done.
    QElapsedTimer busy;
    busy.start();
    runUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000);
    if (busy.elapsed() > 50)
        std::printf("  (workers busy from earlier actions for another %lld ms)\n", busy.elapsed());
    ReportScreen *s = screen();
    const auto shown = [this, count] {
        auto *d = static_cast<AssistantDialog *>(dialog("assistantDialog"));
        if (!d || d->restoredCount() != count)
            return false;
        // Without saved turns the welcome fits the dialog: there is nothing to scroll to.
        QScrollBar *bar = d->turnScroll()->verticalScrollBar();
        return (count == 0 || bar->maximum() > 0) && bar->value() == bar->maximum();
    };
    measure(QStringLiteral("open the assistant (%1 saved entries)").arg(count), [s] { s->openAssistant(); },
            shown);
    if (auto *d = static_cast<AssistantDialog *>(dialog("assistantDialog")))
        scroll(QStringLiteral("scroll its turns end to end (%1)").arg(count), d->turnScroll());
    closeDialogs();
}

void Driver::exports()
{
    ReportScreen *s = screen();
    const QString csv = _scratch + "/export.csv";
    const QString pdf = _scratch + "/export.pdf";
    _desktop.dialogs.answer = csv;
    measure(QStringLiteral("start a CSV export (open conversation)"), [s] { s->exportCsv(); },
            [csv] { return QFileInfo::exists(csv); });
    _desktop.dialogs.answer = pdf;
    measure(QStringLiteral("start a PDF export (open conversation)"), [s] { s->exportPdf(); },
            [pdf] { return QFileInfo::exists(pdf); });
    _desktop.dialogs.answer = _scratch;
    bool started = false;
    QElapsedTimer since;
    since.start();
    // Done when the copying has run and ended (or never started: nothing to export).
    measure(QStringLiteral("start a media export (every conversation)"), [s] { s->exportMedia(true); },
            [s, &started, &since] {
                started = started || s->exporter()->mediaRun();
                return started ? !s->exporter()->mediaRun() : since.elapsed() > 3000;
            });
}

void Driver::run()
{
    std::printf("  %-46s %9s %9s %7s %6s  %s\n", "action", "stall ms", "wall ms", "peak MB",
                "now MB", "longest stall");
    startUp();
    openReport();
    if (!screen() || !screen()->state().data) {
        std::printf("  the report did not load\n");
        return;
    }
    browse();
    if (_convoKey.isEmpty())
        return;
    for (const int n : std::as_const(_entries))
        assistant(n);
    measure(QStringLiteral("open the history (%1 entries)").arg(_entries.value(_entries.size() - 1)), [this] { screen()->openAiHistory(); },
            [this] {
                auto *h = static_cast<HistoryDialog *>(dialog("historyDialog"));
                return h && !h->loading();
            });
    searchHistory();
    closeDialogs();
    AiHistory::clear(_backup).waitForFinished();
    exports();
    closeDialogs();
    measure(QStringLiteral("open the evidence builder (every conversation)"),
            [this] { screen()->openEvidence(); }, [this] { return dialog("evidenceDialog") != nullptr; });
    closeDialogs();
}

int childRun(const QString &backup, const QList<int> &entries)
{
    QTemporaryDir scratch;
    // The assistant's history, and the preferences of the start-up, go to folders of this run's
    // own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.path() + "/config"));
    auto probe = std::make_unique<StallProbe>(qEnvironmentVariable(StallProbe::kLogVariable));
    StallProbe &p = *probe;
    static_cast<ProbedApplication *>(qApp)->setProbe(std::move(probe));
    Driver driver(p, backup, scratch.path(), entries);
    driver.run();
    std::printf("  peak memory of the window: %lld MB\n", peakMegabytes());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ProbedApplication app(argc, argv);
    QStringList args = app.arguments();
    QString entries = QStringLiteral("2000,20000");
    QList<int> counts;
    const auto parseEntries = [&counts](const QString &list) {
        for (const QString &n : list.split(u',', Qt::SkipEmptyParts))
            counts.append(n.toInt());
    };
    if (args.size() == 6 && args[1] == "--history") {
        writeHistory(args[2], args[3].toInt(), args[4], args[5]);
        return 0;
    }
    if (args.size() == 4 && args[1] == "--child") {
        parseEntries(args[3]);
        return childRun(args[2], counts);
    }
    int messages = 1250000;
    int conversations = 0;
    QString only;
    for (qsizetype i = 1; i + 1 < args.size();) {
        if (args[i] == "--entries")
            entries = args[i + 1];
        else if (args[i] == "--messages")
            messages = args[i + 1].toInt();
        else if (args[i] == "--conversations")
            conversations = args[i + 1].toInt();
        else if (args[i] == "--only")
            only = args[i + 1];
        else {
            ++i;
            continue;
        }
        args.remove(i, 2);
    }
    const QString data =
        args.size() > 1 ? args[1] : QCoreApplication::applicationDirPath() + "/bench-data";
    const QString demo = data + "/demo/backup/00008110-DEMO0000DEMO0000";
    const QString large =
        conversations > 0 ? QStringLiteral("%1/%2-%3/plain").arg(data).arg(messages).arg(conversations)
                          : QStringLiteral("%1/%2/plain").arg(data).arg(messages);
    SampleSize size = benchSampleSize(messages);
    if (conversations > 0)
        size.smsConversations = conversations;
    if (only != "large" && !QFileInfo::exists(demo + "/Manifest.db")) {
        FixtureBackup b(demo);
        b.writeInfo("Demo iPhone", "17.4", "2024-05-01T10:00:00Z");
        b.writeManifestPlist(false);
        writeSampleBackup(b);
    }
    if (only != "demo")
        ensureLargeBackup(large, std::nullopt, size);
    std::printf("longest stall of the UI thread per action (over %lld ms counts); %d cores\n",
                StallProbe::kThresholdMs, QThread::idealThreadCount());
    for (const auto &[name, dir] : {std::pair{QStringLiteral("demo"), demo},
                                    std::pair{QStringLiteral("large"), large}}) {
        if (!only.isEmpty() && only != name)
            continue;
        std::printf("\n%s backup (%s)\n", qPrintable(name), qPrintable(dir));
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--child", dir, entries});
        child.waitForFinished(-1);
    }
    return 0;
}
