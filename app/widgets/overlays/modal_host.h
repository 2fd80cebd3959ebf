#pragma once

#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace lumaret {

struct ModalOptions {
    // A click on the barrier closes the dialog without a result.
    bool dismissible = true;
    // Escape closes the dialog without a result.
    bool escapeCloses = true;
    QColor barrierColor = QColor(0, 0, 0, 138);
    // Inside the dialog card (card colour, radius 14, centred, 40 and 24 clear of the edges);
    // otherwise the content fills the whole window over the barrier.
    bool framed = true;
};

class ModalRoute;

// Shows dialogs inside one window, over a barrier that takes every click, so that window
// captures include them. Dialogs stack; the top one has the keyboard. Nothing waits: the
// result comes back through the callback given to open(). UI thread only.
class ModalHost final : public QWidget {
    Q_OBJECT

public:
    using Closed = std::function<void(const QVariant &result)>;

    // Covers `over` (usually the window's root widget) and follows its size.
    explicit ModalHost(QWidget *over);

    // The host of the window that holds `widget` (the nearest above it), or nullptr.
    static ModalHost *of(const QWidget *widget);

    // Shows `content` (the route takes ownership) and returns at once. onClosed runs once when
    // the dialog closes: with the value given to ModalRoute::close, or an invalid QVariant when
    // it was dismissed (barrier click, Escape). It does not run when the host is destroyed.
    ModalRoute *open(QWidget *content, const ModalOptions &options, Closed onClosed);
    int depth() const;
    ModalRoute *top() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ModalRoute;
    void routeClosed(ModalRoute *route);
    QList<QPointer<ModalRoute>> _routes;
};

// One open dialog: its barrier, its frame and its content.
class ModalRoute final : public QWidget {
public:
    // The open dialog that shows `widget`, or nullptr.
    static ModalRoute *of(const QWidget *widget);

    // Closes the dialog and hands `result` to the callback. Later calls do nothing.
    void close(const QVariant &result = QVariant());
    QWidget *content() const { return _content; }
    QWidget *frame() const { return _frame; }
    const ModalOptions &options() const { return _options; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class ModalHost;
    ModalRoute(ModalHost *host, QWidget *content, const ModalOptions &options,
               ModalHost::Closed onClosed);
    void placeFrame();
    void focusFirst();

    ModalHost *_host;
    QWidget *_content;
    QWidget *_frame;
    ModalOptions _options;
    ModalHost::Closed _onClosed;
    QPointer<QWidget> _previousFocus;
    bool _closed = false;
};

}  // namespace lumaret
