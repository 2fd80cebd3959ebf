#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QTimer;
class QWidget;

namespace lumaret {

struct SnackAction {
    QString label;
    std::function<void()> onPressed;
};

struct SnackBarRequest {
    QString text;
    // A snack bar with an action stays until the action or its close button is pressed (or
    // hideCurrent); one without hides by itself after `duration`.
    std::optional<SnackAction> action;
    std::chrono::milliseconds duration{4000};
};

// Floating snack bars at the bottom of one window, 460 wide, one at a time: a new one waits
// until the one shown hides. They are child widgets of the window, so captures include them,
// and they stay below the dialogs of the window's ModalHost. UI thread only.
class SnackBarHost final : public QObject {
    Q_OBJECT

public:
    static constexpr int kWidth = 460;
    static constexpr int kBottomMargin = 12;

    explicit SnackBarHost(QWidget *over);
    ~SnackBarHost() override;

    // The host of the window that holds `widget` (the nearest above it), or nullptr.
    static SnackBarHost *of(const QWidget *widget);

    void show(const SnackBarRequest &request);
    void show(const QString &text, std::optional<SnackAction> action = std::nullopt);
    // Hides the snack bar shown now; the next waiting one follows.
    void hideCurrent();
    // Hides the one shown and drops the waiting ones.
    void clear();

    QWidget *current() const { return _current; }
    int waiting() const { return static_cast<int>(_queue.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNext();
    void place();

    QWidget *_over;
    std::deque<SnackBarRequest> _queue;
    QPointer<QWidget> _current;
    QTimer *_timer;
};

}  // namespace lumaret
