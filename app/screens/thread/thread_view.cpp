/*
 * Puts the header, a one-pixel rule and the message list of one conversation in a column, and
 * renders the whole as an image for a capture. Input goes to the model first; the header line and
 * the scroll position are then derived from what the model holds. Clicks on the capture button and
 * save requests from the list leave as signals of the view, with the key or message looked up in
 * the model at that moment. captureImage renders the view once, with the button and the scroll bar
 * hidden, and cuts the bands it needs from that rendering.
 */
#include "thread_view.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_visuals.h"
#include "services/base/text_utils.h"
#include "widgets/ui/widget_image.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaret {

namespace {

// A camera outline: the body, the lens and the viewfinder bump.
QIcon cameraIcon(const QColor &color)
{
    // At a ratio of 2 the 40 device pixels give a canvas of 20 by 20 logical units, the icon size
    // set on the button. The coordinates below are in those units.
    QPixmap pixmap(QSize(40, 40));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(2, 6, 16, 11), 2.5, 2.5);
    painter.drawEllipse(QPointF(10, 11.5), 3.2, 3.2);
    painter.drawLine(QPointF(7, 6), QPointF(8.5, 3.5));
    painter.drawLine(QPointF(8.5, 3.5), QPointF(11.5, 3.5));
    painter.drawLine(QPointF(11.5, 3.5), QPointF(13, 6));
    return QIcon(pixmap);
}

}  // namespace

// Avatar, title and the subtitle line, painted; the capture button as a real button.
class ThreadHeader final : public ThemedWidget {
public:
    explicit ThreadHeader(QWidget *parent) : ThemedWidget(parent), _capture(new QToolButton(this))
    {
        setFixedHeight(58);
        _capture->setAutoRaise(true);
        _capture->setIconSize(QSize(20, 20));
        // The layout keeps the button's place while setCapturing hides it. paintEvent takes the
        // right end of the texts from the button's geometry, so without this a captured title
        // could be cut at another width than the one on screen.
        QSizePolicy policy = _capture->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        _capture->setSizePolicy(policy);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 12, 0);
        row->addStretch();
        row->addWidget(_capture);
    }
    QToolButton *capture() const { return _capture; }
    void setTexts(const QString &title, const QString &line)
    {
        // The tooltip is fetched again with each new text, so it follows the language in use at
        // that time.
        _title = title;
        _line = line;
        _capture->setToolTip(l10n::tr().reportCaptureTooltip());
        update();
    }

protected:
    void applyColors(const AppColors &colors) override
    {
        // The colour is drawn into the pixmap, so a change of theme needs a new icon.
        _capture->setIcon(cameraIcon(colors.textSecondary));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintAvatar(painter, QRectF(16, (height() - 34) / 2.0, 34, 34), _title);
        const int left = 16 + 34 + 12;
        // The texts run from x = 62 to 8 before the button: with the button at 360 they get 352 -
        // 62 = 290. In a very narrow header the width stops at 0 instead of turning negative.
        const int right = _capture->geometry().left() - 8;
        const int width = std::max(0, right - left);
        painter.setFont(uiFont(15, 700));
        painter.setPen(colors().text);
        const QFontMetrics titleMetrics = painter.fontMetrics();
        painter.drawText(QRect(left, 11, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(_title, Qt::ElideRight, width));
        painter.setFont(uiFont(12));
        painter.setPen(colors().textSecondary);
        const QFontMetrics lineMetrics = painter.fontMetrics();
        painter.drawText(QRect(left, 13 + titleMetrics.height(), width, lineMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         lineMetrics.elidedText(_line, Qt::ElideRight, width));
    }

private:
    QToolButton *_capture;
    QString _title;
    QString _line;
};

// Members are initialised in the order of their declaration, and the list is built from the model:
// _model has to stay declared before _list.
ThreadView::ThreadView(QWidget *parent)
    : ThemedWidget(parent), _model(new ThreadModel(this)), _header(new ThreadHeader(this)),
      _list(new ThreadList(_model, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    auto *rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("threadRule"));
    rule->setFixedHeight(1);
    column->addWidget(rule);
    column->addWidget(_list, 1);
    connect(_header->capture(), &QToolButton::clicked, this,
            [this] { Q_EMIT captureRequested(_model->input().convo.key); });
    connect(_list, &ThreadList::saveRequested, this, [this](int index, const MediaItem &item) {
        // The index is checked against the messages the model holds now; a request for a row that
        // is no longer there is dropped.
        if (index >= 0 && index < _model->rowCount())
            Q_EMIT saveRequested(_model->messages()[index], item);
    });
}

void ThreadView::setInput(const ThreadInput &input)
{
    // Compared before the model takes the new input, as afterwards both keys would be equal. A
    // model without rows counts as another conversation, so the first messages to arrive are shown
    // from the bottom.
    const bool sameConvo = input.convo.key == _model->input().convo.key && _model->rowCount() > 0;
    _model->setInput(input);
    _list->setChipSuppressed(input.captureWindow.has_value());
    const ThreadConvo &convo = input.convo;
    // The count is read from the model, so this has to come after _model->setInput.
    QString line = l10n::tr().reportMessageCount(_model->headerCount());
    // The subtitle (a number, or names in any script) is isolated, so that the count stays
    // after it whatever the script of its first letter.
    if (!convo.subtitle.isEmpty())
        line = isolated(convo.subtitle) + QStringLiteral(" · ") + line;
    _header->setTexts(convo.title, line);
    if (!sameConvo)
        _list->scrollToBottom();
}

void ThreadView::setCaptureWindow(const std::optional<CaptureWindow> &window)
{
    // A copy with only the window changed. The key stays the same, so setInput does not scroll to
    // the bottom as long as the model has rows.
    ThreadInput input = _model->input();
    input.captureWindow = window;
    setInput(input);
}

void ThreadView::setCapturing(bool capturing)
{
    _header->capture()->setVisible(!capturing);
    // A capture shows the messages, not the scroll bar beside them. The bar's frame is hidden
    // for the rendering only: the list keeps its width, so nothing is laid out again.
    QWidget *bar = _list->verticalScrollBar()->parentWidget();
    if (capturing) {
        // Remembered before hiding, so that a bar that was not on show is not brought up
        // afterwards. The comparison with the list guards against a bar without a frame of its
        // own, where hiding its parent would hide the list itself.
        _barShownBeforeCapture = bar && bar != _list && bar->isVisible();
        if (_barShownBeforeCapture)
            bar->hide();
    } else if (_barShownBeforeCapture) {
        _barShownBeforeCapture = false;
        bar->show();
    }
}

QImage ThreadView::captureImage(qreal ratio)
{
    const QColor background = colors().background;
    const ThreadList::CaptureFrame frame = _list->captureFrame();
    const int listTop = _list->viewport()->mapTo(this, QPoint(0, 0)).y();
    // Opaque: the background is painted first, and an image without alpha encodes faster.
    QImage whole(size() * ratio, QImage::Format_RGB32);
    whole.setDevicePixelRatio(ratio);
    whole.fill(background);
    QWidget *chip = _list->dayChip();
    const bool chipShown = chip->isVisible();
    // The chip stays out of this rendering, because the bands cut from it may move while the chip
    // keeps its place. On a cut image it is painted separately, after the bands.
    chip->hide();
    setCapturing(true);
    renderAsShown(*this, whole);
    setCapturing(false);
    if (frame.top == 0 && frame.bottom == _list->viewport()->height() && frame.gapAbove == 0) {
        // The view as it is, with its chip.
        if (chipShown)
            chip->show();
        return whole;
    }
    const auto px = [ratio](int logical) { return qRound(logical * ratio); };
    // In logical pixels: with the list at 59 (58 of header and 1 of rule), gaps of 8 and a frame
    // from 20 to 420, the height is 59 + 8 + 400 + 8 = 475.
    const int height = listTop + frame.gapAbove + (frame.bottom - frame.top) + frame.gapBelow;
    QImage out(QSize(whole.width(), px(height)), QImage::Format_RGB32);
    out.fill(background);
    {
        // From here both images count in device pixels, which is what px returns. The ratio of the
        // result is set only once the painter has ended, or the bands would be scaled a second
        // time.
        whole.setDevicePixelRatio(1);
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), whole, QRect(0, 0, whole.width(), px(listTop)));
        // The height is the difference of the two rounded edges, not a rounded height, so it
        // matches the rows really taken from the source. At a ratio of 1.5, edges at 69 and 80
        // become 104 and 120, which is 16 rows, while 11 * 1.5 would round to 17.
        painter.drawImage(QPoint(0, px(listTop + frame.gapAbove)), whole,
                          QRect(0, px(listTop + frame.top), whole.width(),
                                px(listTop + frame.bottom) - px(listTop + frame.top)));
        if (chipShown) {
            chip->show();
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setLayoutDirection(chip->layoutDirection());
            // The chip is laid out in logical pixels and the image still has a ratio of 1, so the
            // painter does the scaling. The chip's y counts from the top of the list without
            // gapAbove, and with DrawChildren alone no window background is filled in behind it.
            painter.scale(ratio, ratio);
            chip->render(&painter, QPoint(chip->x(), listTop + chip->y()), QRegion(),
                         QWidget::DrawChildren);
        }
    }
    out.setDevicePixelRatio(ratio);
    return out;
}

QToolButton *ThreadView::captureButton() const
{
    return _header->capture();
}

void ThreadView::jumpTo(int index)
{
    _list->jumpTo(index);
}

void ThreadView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), colors().background);
    // The line is painted here, at the height where the layout keeps the one-pixel rule widget
    // between header and list.
    painter.fillRect(QRect(0, _header->height(), width(), 1), colors().border);
}

}  // namespace lumaret
