/*
 * Shows one cited message among its stored neighbours as chat bubbles, with a button that leads
 * back to its day. showCitation checks that the message and a modal host exist, then opens a
 * CitationDialog, which builds its bubbles hidden and moves them into the scroll area when it is
 * polished. From then on the scroll area follows the list's height up to a limit. The day button
 * closes the window's dialogs before it calls the handler.
 */
#include "citation_dialog.h"

#include "l10n/app_localizations.h"
#include "theme.h"
#include "widgets/assistant_panel/answer_markup.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace lumaret {

namespace {

constexpr int kDialogWidth = 520;
constexpr int kBubbleMaxWidth = 420;
constexpr int kBubbleMinWidth = 160;
constexpr qreal kBubbleRadius = 14;
constexpr qreal kHighlightWidth = 2.5;
constexpr int kMaxBubblesHeight = 440;
// Compared exactly: any other direction, or none, makes the message an incoming one.
const QString kSentDirection = QStringLiteral("envoyé");

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The cited messages, as tall as they are up to a limit, then scrolling.
class CappedScroll final : public QScrollArea {
public:
    // The bubbles settle their sizes once themed: the list's height is measured again then.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A layout request from the list means its height may have changed; updateGeometry makes
        // the dialog's layout ask for sizeHint again. The event still goes on to the base class,
        // which does its own work on it.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

    QSize sizeHint() const override
    {
        // Before the viewport has a width, the dialog's inner width stands in: 520 less the side
        // margins of 24 each, so 472.
        const int width = viewport()->width() > 0 ? viewport()->width() : kDialogWidth - 48;
        const QWidget *list = widget();
        if (!list)
            return QSize(width, 0);
        const int height =
            list->hasHeightForWidth() ? list->heightForWidth(width) : list->sizeHint().height();
        return QSize(width, std::min(height, kMaxBubblesHeight));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

}  // namespace

CitedBubble::CitedBubble(const CitedMessage &message, bool highlight, QWidget *parent)
    : ThemedWidget(parent), _sent(message.direction.value_or(QString()) == kSentDirection),
      _highlight(highlight)
{
    setMaximumWidth(kBubbleMaxWidth);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *column = makeColumn(this, 4);
    column->setContentsMargins(14, 10, 14, 10);
    _date = makeLabel(fmtDate(message.datetime.value_or(QString())), uiFont(11.5, 600));
    _date->setObjectName(QStringLiteral("citedDate"));
    _text = makeLabel(QString(), uiFont(14));
    _text->setObjectName(QStringLiteral("citedText"));
    setWrappedText(_text, message.text.value_or(QString()), 1.35);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_date);
    column->addWidget(_text);
    // The widest of the date and the text's separate lines decides, so a text of many short lines
    // stays narrow: a date 90 wide and lines of 40 and 130 give 130 + 2 + 28 = 160.
    int natural = QFontMetrics(_date->font()).horizontalAdvance(_date->text());
    const QFontMetrics textMetrics(_text->font());
    for (const QString &line : message.text.value_or(QString()).split(u'\n'))
        natural = std::max(natural, textMetrics.horizontalAdvance(line));
    const QMargins m = column->contentsMargins();
    _naturalWidth = natural + 2 + m.left() + m.right();
}

QSize CitedBubble::sizeHint() const
{
    const int width = std::min(_naturalWidth, kBubbleMaxWidth);
    return {width, heightForWidth(width)};
}

QSize CitedBubble::minimumSizeHint() const
{
    // The height is the layout's to give for the width it chooses; ask only for the least.
    return {std::min(_naturalWidth, kBubbleMinWidth), sizeHint().height()};
}

void CitedBubble::applyColors(const AppColors &c)
{
    setLabelColor(_date, _sent ? withAlpha(Qt::white, 0.7) : c.textTertiary);
    setLabelColor(_text, _sent ? QColor(Qt::white) : c.text);
    update();
}

void CitedBubble::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so moving the box in by half its width, 1.25, keeps the
    // whole frame inside the widget.
    const qreal inset = _highlight ? kHighlightWidth / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setBrush(_sent ? c.accent : c.incomingBubble);
    painter.setPen(_highlight ? QPen(c.warningText, kHighlightWidth) : QPen(Qt::NoPen));
    painter.drawRoundedRect(box, kBubbleRadius, kBubbleRadius);
}

CitationDialog::CitationDialog(const CitedMessages &cited, int n, DayHandler onDay, QWidget *parent)
    : ThemedWidget(parent), _day(citedDateTime(cited.value(n))), _onDay(std::move(onDay))
{
    // 520 wide where the window allows, narrower in a small window.
    setMaximumWidth(kDialogWidth);
    auto *column = makeColumn(this, 14);
    column->setContentsMargins(24, 22, 24, 18);
    column->addWidget(makeDialogTitle(l10n::tr().assistantCitationTitle(n)));
    column->addWidget(bubbles(cited, n));
    // Reads _day to decide on the day button, so _day must be set by now.
    column->addWidget(actions());
}

QWidget *CitationDialog::bubbles(const CitedMessages &cited, int n)
{
    // Kept out of the scroll area until the dialog is polished inside its window: the scroll area
    // measures what it holds at once, and the bubbles can only be measured where a theme is.
    _list = new QWidget(this);
    // As a visible child of the dialog it would be drawn outside the scroll area until event()
    // moves it there.
    _list->hide();
    auto *rows = makeColumn(_list, 8);
    // Counting in qint64 keeps n + 2 from overflowing near INT_MAX, and the range check comes
    // before the cast to int. With n = 10 and a map holding 8, 10 and 11, three bubbles appear and
    // 10 is highlighted.
    for (qint64 id = qint64(n) - 2; id <= qint64(n) + 2; ++id) {
        if (id < INT_MIN || id > INT_MAX || !cited.contains(int(id)))
            continue;
        _ids.append(int(id));
        auto *bubble = new CitedBubble(cited.value(int(id)), id == n);
        auto *row = new QHBoxLayout;
        if (bubble->sent())
            row->addStretch(1);
        row->addWidget(bubble);
        if (!bubble->sent())
            row->addStretch(1);
        rows->addLayout(row);
    }
    // Height the list is given beyond what the bubbles need stays below them.
    rows->addStretch(1);
    _scroll = new CappedScroll;
    _scroll->setObjectName(QStringLiteral("citedMessages"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return _scroll;
}

QWidget *CitationDialog::actions()
{
    const AppLocalizations &t = l10n::tr();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    // showDay() dereferences _day unchecked, so the button that calls it exists only when there is
    // a day.
    if (_day) {
        QPushButton *showDay = makeButton(t.assistantCitationShowDay(), ButtonKind::Text);
        showDay->setObjectName(QStringLiteral("showDay"));
        connect(showDay, &QPushButton::clicked, this, [this] { this->showDay(); });
        layout->addWidget(showDay);
    }
    QPushButton *close = makeButton(t.assistantClose(), ButtonKind::Filled);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (ModalRoute *route = ModalRoute::of(this))
            route->close();
    });
    layout->addWidget(close);
    return row;
}

QSize CitationDialog::sizeHint() const
{
    return QSize(kDialogWidth, ThemedWidget::sizeHint().height());
}

bool CitationDialog::event(QEvent *event)
{
    // The widget check makes this happen once, even if the dialog is polished again. setWidget
    // takes the list over from the dialog, and show() undoes the hide() in bubbles().
    if (event->type() == QEvent::Polish && !_scroll->widget()) {
        _scroll->setWidget(_list);
        _list->installEventFilter(_scroll);
        // Has to follow setWidget, which turns the background filling on.
        _list->setAutoFillBackground(false);
        _list->show();
    }
    return ThemedWidget::event(event);
}

void CitationDialog::showDay()
{
    // Everything below is about to be deleted: keep what the handler needs first.
    const DayHandler onDay = _onDay;
    const QDateTime day = *_day;
    // Closes from the top down until no dialog is left, this one included, so close() must lower
    // depth() before it returns or the loop would not end. After it, only the local copies may be
    // used, not members.
    if (ModalHost *host = ModalHost::of(this)) {
        while (host->depth() > 0)
            host->top()->close();
    }
    if (onDay)
        onDay(day);
}

ModalRoute *showCitation(QWidget *context, const CitedMessages &cited, int n,
                         CitationDialog::DayHandler onDay)
{
    ModalHost *host = ModalHost::of(context);
    // Checked before anything is built, which also meets the constructor's condition that `cited`
    // holds n.
    if (!host || !cited.contains(n))
        return nullptr;
    return host->open(new CitationDialog(cited, n, std::move(onDay)), ModalOptions{}, {});
}

}  // namespace lumaret
