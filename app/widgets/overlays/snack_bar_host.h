#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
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
    // hideCurrent), unless `timed`; one without hides by itself after `duration`. A timed one
    // waits while the pointer rests on it, and its time starts again when the pointer leaves.
    std::optional<SnackAction> action;
    std::chrono::milliseconds duration{4000};
    bool timed = false;
    // Shown above the window's dialogs rather than under them: the confirmation of what a
    // full-window dialog itself did (a save from the photo viewer), which would otherwise be
    // hidden until the dialog closes.
    bool overDialogs = false;
};

// Floating snack bars at the bottom of one window, 460 wide, one at a time: a new one replaces
// the one shown, so the newest confirmation, and its action, is the one on screen. They are child
// widgets of the window, so captures include them,
// and they stay below the dialogs of the window's ModalHost unless asked otherwise. UI thread only.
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
    // Hides the snack bar shown now, which leaves the window without one.
    void hideCurrent();
    void clear() { hideCurrent(); }

    QWidget *current() const { return _current; }
    // Whether the snack bar shown now goes away by itself.
    bool currentIsTimed() const { return _current && _timed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *_over;
    QPointer<QWidget> _current;
    QTimer *_timer;
    bool _timed = false;
    std::chrono::milliseconds _duration{0};
};

}  // namespace lumaret
