#pragma once

#include "screens/exports/message_capture.h"
#include "screens/exports/report_export.h"
#include "screens/exports/table_export_run.h"
#include "screens/report/report_data_model.h"
#include "screens/report/report_loader.h"
#include "screens/thread/thread_input.h"
#include "services/base/clock.h"
#include "services/base/snapshot_settings.h"
#include "widgets/assistant_panel/assistant_rules.h"
#include "widgets/ui/desktop_services.h"
#include "widgets/ui/ui_base.h"

#include <QFutureWatcher>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;

namespace lumaret {

class AssistantService;
class CardList;
class CategoryFailure;
class CategoryRail;
class DossierThread;
struct EvidenceSource;
class PhotoLibrary;
class EmptyState;
class KindBar;
class MessagesView;
class ReportExporter;
class ReportAutomation;
class ReportHeader;
class ReportToolbar;

// The report screen's state: the loaded backup or the failure, and the filters.
struct ReportState {
    std::shared_ptr<const ReportIndex> data;  // null while loading and after a failure
    std::optional<QString> error;
    QString cat = QStringLiteral("sms");
    QString search;
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    std::optional<QString> openKey;
    QString kind = QStringLiteral("all");

    ReportFilters filters() const { return {cat, search, from, to, kind}; }
};

// A conversation's messages as the thread takes them, and what they were made from.
struct OpenThread {
    std::shared_ptr<const ReportIndex> index;  // held, so that a new index is never mistaken for it
    QString cat;
    Convo convo;
    ThreadConvo thread;
};

// The views derived from one set of filters.
struct ReportViews {
    ReportFilters filters;
    QList<Convo> convos;  // messaging categories
    QList<ConvoEntry> entries;  // the list entries of convos
    QList<qint32> rows;   // the other categories
    quint64 generation = 0;
    // The thread of the conversation that opens with these views, made with them on the worker.
    std::optional<OpenThread> opening;
};

// One backup shown by category, with search, date and kind filters. Reads the backup once when
// made (unless told not to); the home screen shows it and removes it. Derived views are computed
// on the UI thread for small categories and on a worker for large ones, where a newer request
// always wins over an older one still running. UI thread only.
class ReportScreen final : public ThemedWidget {
    Q_OBJECT
public:
    // Categories with more rows than this are filtered on a worker.
    static constexpr qsizetype kSyncRows = 20000;
    // The screenshot mode opens the evidence builder this long after the load.
    static constexpr int kEvidenceDelayMs = 2000;
    static constexpr int kCompactBodyWidth = 760;

    struct Setup {
        QString path;
        QString deviceName;
        std::function<void()> onBack;
        // Stops audio playback when the screen goes away; the audio controller fills it.
        std::function<void()> stopAudio = {};
        ReportLoader::EventSink events = {};
        ReportLoader::KeyLookup keys = {};
        std::optional<SnapshotSettings> snapshot = {};  // default: SnapshotSettings::current()
        // The save and folder dialogs and the URL opener of the exports; none: the desktop's.
        std::optional<DesktopServices> desktop = {};
        const Clock *clock = nullptr;                   // default: systemClock(); outlives the screen
        // Where the assistant's questions and the evidence requests go; default:
        // AssistantService::instance().
        AssistantService *assistant = nullptr;
        MessageCaptureTiming captureTiming = {};
        // Ends the process when a batch capture is done; none: at once, with that status.
        std::function<void(int status)> endProcess = {};
        bool load = true;
    };

    explicit ReportScreen(Setup setup, QWidget *parent = nullptr);
    ~ReportScreen() override;

    const ReportState &state() const { return _state; }
    const ReportViews &views() const { return _views; }
    const KindCounts &kindCounts() const { return _kindCounts; }
    bool viewsPending() const { return _pendingGeneration != 0; }
    // The selected conversation among the current views, or nullptr.
    const Convo *openConversation() const;

    // The end of a read: shows the backup on its first filled category (and applies the
    // screenshot settings), or the failure text.
    void applyLoaded(std::shared_ptr<const ReportIndex> index);
    void applyFailure(const QString &text);

    // State changes, each followed by a refresh.
    void setCat(const QString &cat);
    void setSearch(const QString &text);
    void setKind(const QString &kind);
    void setDate(bool isFrom, const std::optional<QDateTime> &value);
    void clearDates();
    void openKey(const QString &key);
    void pickDate(bool isFrom);
    // One state change: cat shown with no search (the field emptied), no dates, every kind, and
    // the conversation of key open.
    void showConversation(const QString &cat, const QString &key);
    // The same without changing the open conversation; nothing for an unknown category.
    void showCategory(const QString &cat);
    // Narrows the open thread to a window of messages; none shows them all again.
    void setCaptureWindow(const std::optional<CaptureWindow> &window);

    ReportHeader *header() const { return _header; }
    CategoryRail *rail() const { return _rail; }
    ReportToolbar *toolbar() const { return _toolbar; }
    KindBar *kindBar() const { return _kindBar; }
    CardList *cardList() const { return _cards; }
    MessagesView *messagesView() const { return _messages; }
    QWidget *content() const;
    // The photo library of the photos category (made on first use).
    PhotoLibrary *photoLibrary();

    // The exports of what the screen shows (the header's CSV, PDF and media actions).
    ExportTable exportRows() const;
    QString exportName() const;
    // The table's title inside the PDF.
    QString exportTitle() const;
    void exportCsv();
    void exportPdf();
    // all: every conversation shown; otherwise the open one. Beyond kSyncRows messages the
    // attachments are listed on a worker before the folder dialog opens.
    void exportMedia(bool all);
    // Saves one attachment of a message of the category shown through the save dialog.
    void saveMedia(qint32 row, const MediaItem &item);
    // The same for an attachment of a message of the thread.
    void saveMedia(const ThreadMessage &message, const MediaItem &item);
    // The open thread as an image (header, messages and day chip, without the capture button),
    // at the screen's pixel ratio held within [2, 4]; null when no thread is shown.
    QImage threadImage();
    // Saves threadImage() as PNG through the save dialog.
    void captureThread();
    // threadImage() encoded as PNG on a worker; empty bytes when no thread is shown or the
    // encoding fails.
    QFuture<QByteArray> threadPng();
    // The conversation key of category cat around its message `row` (an index into the
    // category's rows) as PNG: see MessageCapture. In the report's thread, it leaves the report
    // on that conversation with the filters cleared; in the dossier's, it changes nothing of the
    // report. Empty bytes when there is nothing to render.
    QFuture<QByteArray> captureMessage(const QString &cat, const QString &key, qint32 row,
                                       CaptureView view = CaptureView::Report);
    // The thread that dossier captures are taken in, made the first time it is asked for.
    DossierThread *dossierThread();
    // The dossier's thread as PNG (twice its logical size) encoded on a worker; empty bytes when
    // it shows nothing or the encoding fails.
    QFuture<QByteArray> dossierPng();
    ReportExporter *exporter() const { return _exporter; }
    // Opens the evidence builder over the backup's conversations, the open one chosen in
    // advance (the header's evidence button; ZQ_EVIDENCE two seconds after the load), once a
    // worker has gathered their messages. Does nothing before the load, while the screen is
    // hidden or while the builder is already being opened.
    void openEvidence();
    // The screenshot automation, made by the first load in that mode; nullptr otherwise.
    ReportAutomation *automation() const { return _automation; }

    // The assistant on the open conversation's messages as the filters keep them (the header's
    // "Ask AI", and the screenshot automation with a question); does nothing without a
    // conversation or a message, or while the assistant is already opening.
    void openAssistant(const std::optional<QString> &autoAsk = std::nullopt);
    // The caption of the active filters that the assistant keeps with its answers.
    QString aiFilters() const;
    // The backup's assistant history.
    void openAiHistory();
    // Where the assistant and its history lead back: the conversation `key` of `cat` (a known
    // category becomes the shown one, with all kinds), on `day` or over all dates, no search.
    void showInThread(const QString &cat, const QString &key, const std::optional<QDate> &day);

Q_SIGNALS:
    // New views are on screen.
    void viewsShown();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildBody();
    void filtersChanged();
    void requestViews();
    void acceptViews(ReportViews views);
    void refresh();
    void refreshContent();
    void showMessages();
    const ThreadConvo &openThread(const Convo &convo);
    void releaseLater(ThreadConvo thread);
    void applySnapshot();
    void scheduleAssistantAutomation(const SnapshotSettings &settings);
    void showEvidence(QList<EvidenceSource> sources, const std::optional<QString> &openTitle);
    ShowInThread showInThreadHandler();
    // Whether the table exports have a row to write.
    bool hasExportRows() const;
    void startTableExport(TableFormat format);

    Setup _setup;
    ReportState _state;
    ReportViews _views;
    KindCounts _kindCounts;
    std::optional<ReportFilters> _kindCountsKey;
    std::optional<CaptureWindow> _captureWindow;
    std::unique_ptr<DossierThread> _dossierThread;
    quint64 _generation = 0;
    quint64 _pendingGeneration = 0;
    quint64 _shownGeneration = 0;
    QFutureWatcher<ReportViews> _viewWatcher;
    ReportLoader *_loader = nullptr;
    // The open conversation's messages, rebuilt only when that conversation changes: a search
    // that keeps the conversation as it is reuses them.
    OpenThread _openThread;

    ReportHeader *_header;
    QStackedWidget *_pages;
    QWidget *_loading;
    QPointer<EmptyState> _errorView;
    QWidget *_body;
    CategoryRail *_rail;
    ReportToolbar *_toolbar;
    KindBar *_kindBar;
    QStackedWidget *_contents;
    CardList *_cards;
    MessagesView *_messages;
    QStackedWidget *_messagesEmpty;  // no result, empty category
    EmptyState *_noResult;
    EmptyState *_emptyCategory;
    CategoryFailure *_failure;
    PhotoLibrary *_photos = nullptr;  // made the first time photos are shown
    ReportExporter *_exporter;
    bool _assistantOpening = false;
    bool _evidenceOpening = false;
    ReportAutomation *_automation = nullptr;
};

}  // namespace lumaret
