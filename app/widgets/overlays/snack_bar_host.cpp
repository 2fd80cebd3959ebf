/*
 * Shows one message bar at a time over the bottom of a widget. Showing a bar first hides the one
 * on screen, then builds, places and stacks the new one and starts the timer if it is to leave by
 * itself. The timer, the action and the close button all end in hideCurrent(), which resets the
 * host's state before the bar is destroyed. The host also filters the events of the widget it
 * covers, for resizes, and those of a timed bar, for the pointer.
 */
#include "snack_bar_host.h"

#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

namespace lumaret {

namespace {

// Room around the bar for its shadow.
constexpr QMargins kShadowRoom{6, 4, 6, 8};

class SnackBar final : public ThemedWidget {
public:
    SnackBar(const SnackBarRequest &request, SnackBarHost *host, QWidget *parent)
        : ThemedWidget(parent)
    {
        setObjectName(QStringLiteral("snackBar"));
        auto *row = new QHBoxLayout(this);
        // The shadow's room is added to the padding because the layout spans the whole widget, not
        // just the painted bar: the left margin is 16 + 6 = 22.
        row->setContentsMargins(QMargins(16, 6, 8, 6) + kShadowRoom);
        row->setSpacing(8);
        _text = makeLabel(request.text, uiFont(13));
        _text->setObjectName(QStringLiteral("snackBarText"));
        _text->setWordWrap(true);
        _text->setContentsMargins(0, 8, 0, 8);
        row->addWidget(_text, 1);
        if (request.action) {
            auto *button = new QPushButton(request.action->label);
            button->setObjectName(QStringLiteral("snackBarAction"));
            button->setCursor(Qt::PointingHandCursor);
            // Copied because `request` is a reference that need not outlive the constructor.
            const auto onPressed = request.action->onPressed;
            QObject::connect(button, &QPushButton::clicked, host, [host, onPressed] {
                // Hidden before the callback runs, so that a snack bar shown by the callback is
                // not the one taken away.
                host->hideCurrent();
                if (onPressed)
                    onPressed();
            });
            row->addWidget(button, 0, Qt::AlignVCenter);
            _close = new GlyphButton(Glyph::Close, 16);
            _close->setObjectName(QStringLiteral("snackBarClose"));
            QObject::connect(_close, &GlyphButton::clicked, host, [host] { host->hideCurrent(); });
            row->addWidget(_close, 0, Qt::AlignVCenter);
        } else {
            row->addSpacing(8);
        }
    }

protected:
    void applyColors(const AppColors &c) override
    {
        // The bar is filled with the theme's text colour, so its label and close glyph take the
        // background colour to stand out.
        setLabelColor(_text, c.background);
        if (_close)
            _close->setColor(c.background);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bar = QRectF(rect()) - QMarginsF(kShadowRoom);
        paintSoftShadow(painter, bar, 10, 0.08, 3, 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors().text);
        painter.drawRoundedRect(bar, 10, 10);
    }

private:
    QLabel *_text;
    GlyphButton *_close = nullptr;
};

}  // namespace

SnackBarHost::SnackBarHost(QWidget *over) : QObject(over), _over(over), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("snackBarHost"));
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, [this] { hideCurrent(); });
    over->installEventFilter(this);
}

// The bar is a child of the covered widget, not of the host, so it has to be deleted here. The
// guarded pointer is null if the widget has already destroyed it.
SnackBarHost::~SnackBarHost()
{
    delete _current;
}

SnackBarHost *SnackBarHost::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = w->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

void SnackBarHost::show(const SnackBarRequest &request)
{
    hideCurrent();
    _current = new SnackBar(request, this, _over);
    place();
    _current->show();
    _current->raise();
    // The bar has just been raised above everything, so an open dialog host is raised again to
    // cover it, unless the request asks to stay on top.
    if (ModalHost *modal = ModalHost::of(_current);
        modal && modal->depth() > 0 && !request.overDialogs)
        modal->raise();
    // Set after hideCurrent(), which clears the flag. A bar without an action is timed whatever
    // the request's `timed` says.
    _timed = !request.action || request.timed;
    _duration = request.duration;
    if (_timed) {
        _current->installEventFilter(this);
        _timer->start(_duration);
    }
}

void SnackBarHost::show(const QString &text, std::optional<SnackAction> action)
{
    show(SnackBarRequest{text, std::move(action), std::chrono::milliseconds(4000)});
}

void SnackBarHost::hideCurrent()
{
    // Stopped even when no bar is left, so that a timeout meant for an old bar cannot hide the
    // next one.
    _timer->stop();
    _timed = false;
    if (!_current)
        return;
    _current->hide();
    // Its own button may be what hides it.
    _current->deleteLater();
    // Cleared at once, since the deletion comes later: current() and the event filter must no
    // longer see the old bar.
    _current = nullptr;
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _over && event->type() == QEvent::Resize)
        place();
    // Not while the user is reaching for its action.
    if (watched == _current && _timed) {
        if (event->type() == QEvent::Enter)
            _timer->stop();
        else if (event->type() == QEvent::Leave)
            _timer->start(_duration);
    }
    return QObject::eventFilter(watched, event);
}

void SnackBarHost::place()
{
    if (!_current)
        return;
    const int room = kShadowRoom.left() + kShadowRoom.right();
    // The widget is wider than the painted bar by the shadow's 6 + 6. Over a width of 1000 it is
    // 460 + 12 = 472; over 400 it is 368 + 12 = 380, which leaves 16 beside the painted bar on
    // each side.
    const int width = std::min(kWidth, _over->width() - 2 * 16) + room;
    const int height = _current->heightForWidth(width) > 0 ? _current->heightForWidth(width)
                                                           : _current->sizeHint().height();
    // Adding the bottom shadow room lowers the widget, so that the painted bar, not its shadow,
    // ends kBottomMargin above the edge.
    _current->setGeometry((_over->width() - width) / 2,
                          _over->height() - height - kBottomMargin + kShadowRoom.bottom(), width,
                          height);
}

}  // namespace lumaret
