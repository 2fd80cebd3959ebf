#pragma once

#include "screens/report/report_data_model.h"
#include "screens/thread/thread_input.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <optional>

class QWidget;

namespace lumaret {

class ThreadView;

// The thread in which a dossier's captures are taken: a window of its own that is never shown
// on screen, always of the same size, so that every capture holds the same context whatever the
// size of the user's window, and the report's own thread stays where the user left it. It shows
// one conversation of the report with every filter cleared, narrowed to a window of messages
// around the captured one. UI thread.
class DossierThread final {
public:
    // Logical pixels: a portrait page's proportions, several messages with their pictures.
    static constexpr QSize kSize{720, 1000};

    // themeFrom: the widget whose colours the captures take.
    explicit DossierThread(const QWidget *themeFrom);
    ~DossierThread();
    DossierThread(const DossierThread &) = delete;
    DossierThread &operator=(const DossierThread &) = delete;

    // Shows conversation key of category cat narrowed to at most `around` messages on each side
    // of its message `row`, and returns that message's place in the conversation and the window;
    // none (and nothing shown) when the conversation does not hold the row.
    struct Opened {
        int index;  // among the conversation's messages
        CaptureWindow window;
        quint64 opening;  // for close(): which open this was
    };
    std::optional<Opened> open(const std::shared_ptr<const ReportIndex> &index, const QString &cat,
                               const QString &key, qint32 row, int around);
    // The thread as an image at twice its size (see ThreadView::captureImage); null when it shows
    // nothing.
    QImage image() const;
    // Hides the thread, which lets its pictures go, until the next open; nothing when the thread
    // has been opened again since `opening` (a capture that ends late never hides the next one's).
    void close(quint64 opening);
    ThreadView *view() const { return _view.get(); }

private:
    const QWidget *_themeFrom;
    std::unique_ptr<ThreadView> _view;
    // The conversation last shown, kept for the next capture of the same conversation.
    std::shared_ptr<const ReportIndex> _index;
    QString _cat;
    QString _key;
    ThreadConvo _thread;
    QList<qint32> _rows;
    quint64 _openings = 0;
};

}  // namespace lumaret
