/*
 * Builds and paints the attachments of a message bubble from a geometry computed elsewhere.
 * BubbleMedia makes a child widget for pictures, audio and files, and paints the line of a missing
 * attachment itself. Save requests from the children are passed up together with the media item
 * they concern. Pictures and file tiles settle asynchronously; the bubble forwards that moment and
 * can be asked whether all of them are done. The first call of setGeometryOf creates the widgets,
 * and later calls just move them.
 */
#include "screens/thread/bubble_media.h"

#include "l10n/app_localizations.h"
#include "screens/thread/image_thumb.h"
#include "screens/thread/voice_row.h"
#include "services/base/text_utils.h"
#include "services/media/media_files.h"
#include "services/media/openable_files.h"
#include "theme.h"
#include "widgets/ui/ui_glyphs.h"

#include <QMouseEvent>
#include <QPainter>

namespace lumaret {

namespace {

QColor faded(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

}  // namespace

SaveButton::SaveButton(const QColor &color, QWidget *parent, bool disc)
    : QAbstractButton(parent), _color(color), _disc(disc)
{
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setToolTip(l10n::tr().reportSaveTooltip());
}

void SaveButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_disc) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 115));
        painter.drawEllipse(QRectF(rect()));
    }
    // Half of the 18-unit glyph is 9, so in the 28-unit button it spans 5 to 23 both ways.
    const QPointF centre = QRectF(rect()).center();
    paintGlyph(painter, Glyph::Download, QRectF(centre - QPointF(9, 9), QSizeF(18, 18)),
               faded(_color, 0.9));
}

FileTile::FileTile(const MediaItem &item, const QColor &content, QWidget *parent)
    : QWidget(parent), _item(item), _content(content), _save(new SaveButton(content, this))
{
    const AppLocalizations &t = l10n::tr();
    const bool video = item.kind == u"video";
    const QString name = withoutBidiControls(item.name);
    // A video shows the generic video label even when it has a name. Other files show their name
    // without bidi control characters, which could otherwise reorder the displayed text, or a
    // generic label when nothing is left.
    _title = video ? t.reportMediaVideo() : !name.isEmpty() ? name : t.reportMediaFile();
    setCursor(Qt::PointingHandCursor);
    connect(_save, &SaveButton::clicked, this, &FileTile::saveRequested);
    // Only documents and media of a known kind whose content is of that kind go to the desktop;
    // the line says what a click does only once the file's first bytes have told.
    if (item.path.isEmpty() || openableExtension(item.ext).isEmpty()) {
        // Without a path or an openable extension the answer is no at once, and the file is not
        // looked at.
        setOpens(false);
    } else if (const std::optional<bool> known = MediaFiles::knownOpenable(item.path)) {
        // An answer already known is applied before the constructor returns, so the tile starts
        // settled and needs no settledNow.
        setOpens(*known);
    } else {
        // The line is first built without a hint, then rebuilt when the answer arrives. Passing
        // this as the context runs the continuation in the tile's thread and drops it if the tile
        // is destroyed first.
        setOpens(std::nullopt);
        MediaFiles::openable(item.path, item.ext).then(this, [this](bool opens) {
            setOpens(opens);
            Q_EMIT settledNow();
        });
    }
}

// Stores the three-state answer and rebuilds the whole detail line from it, so repeated calls do
// not pile up hints. A "pdf" without a duration reads "PDF" while the answer is unknown, then "PDF
// · " followed by the open or save hint. A missing or zero duration is left out.
void FileTile::setOpens(std::optional<bool> opens)
{
    const AppLocalizations &t = l10n::tr();
    _opens = opens;
    QStringList parts;
    if (!_item.ext.isEmpty())
        parts << _item.ext.toUpper();
    if (_item.duration.value_or(0) > 0)
        parts << mmss(*_item.duration);
    if (opens)
        parts << (*opens ? t.reportFileOpenHint() : t.reportFileSaveHint());
    _detail = parts.join(QStringLiteral(" · "));
    update();
}

void FileTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(_content, 0.12));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    const int iconTop = (height() - 26) / 2;
    paintGlyph(painter, _item.kind == u"video" ? Glyph::PlayCircle : Glyph::FileSheet,
               QRectF(10, iconTop, 26, 26), _content);
    const int left = 10 + 26 + 10;
    // The text ends 4 before the save button. In a tile 260 wide the button sits at 226, which
    // leaves 226 - 4 - 46 = 176; a very narrow tile gives 0 rather than a negative width.
    const int room = std::max(0, _save->x() - 4 - left);
    const QFont titleFont = uiFont(13, 700);
    const QFont detailFont = uiFont(11.5);
    const QFontMetrics title(titleFont);
    const QFontMetrics detail(detailFont);
    // Centres the two lines and the gap of 2 between them as one group.
    const int top = (height() - title.height() - detail.height() - 2) / 2;
    painter.setFont(titleFont);
    painter.setPen(_content);
    painter.drawText(QRect(left, top, room, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title.elidedText(_title, Qt::ElideRight, room));
    painter.setFont(detailFont);
    painter.setPen(faded(_content, 0.75));
    painter.drawText(QRect(left, top + title.height() + 2, room, detail.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     detail.elidedText(_detail, Qt::ElideRight, room));
}

void FileTile::resizeEvent(QResizeEvent *)
{
    // paintEvent derives the text's width from the button's position, so the button has to be
    // moved whenever the tile changes size.
    _save->move(width() - 6 - _save->width(), (height() - _save->height()) / 2);
}

void FileTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing the button outside the tile cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // An unknown answer does not compare equal to false, so a click before the tile has settled
    // still tries to open the file, and falls back to saving if that is refused.
    if (openableExtension(_item.ext).isEmpty() || _opens == false) {
        Q_EMIT saveRequested();
        return;
    }
    // Content that is not what its extension says is offered for saving too.
    MediaFiles::open(_item.path, _item.ext).then(this, [this](bool opened) {
        if (!opened)
            Q_EMIT saveRequested();
    });
}

BubbleMedia::BubbleMedia(const QList<MediaItem> &media, const QColor &content, QWidget *parent)
    : QWidget(parent), _media(media), _content(content)
{
}

// Creates the widget of one block as a child of the bubble, which therefore owns it. The lambdas
// capture the item by value, so a save request carries its own copy.
QWidget *BubbleMedia::makeBlock(const MediaBlock &block)
{
    const MediaItem &item = _media[block.media];
    switch (block.type) {
    case MediaBlock::Type::Image: {
        auto *thumb = new ImageThumb(item.path, item.ext, block.rect.width(), this);
        connect(thumb, &ImageThumb::settledNow, this, &BubbleMedia::pictureSettled);
        // The button is a child of the picture, so it moves with it and setGeometryOf can find it
        // there.
        auto *save = new SaveButton(Qt::white, thumb, true);
        connect(save, &SaveButton::clicked, this, [this, item] { Q_EMIT saveRequested(item); });
        connect(thumb, &ImageThumb::openRefused, this, [this, item] { Q_EMIT saveRequested(item); });
        return thumb;
    }
    case MediaBlock::Type::Audio: {
        auto *row = new VoiceRow(item, _content, this);
        connect(row, &VoiceRow::saveRequested, this, [this, item] { Q_EMIT saveRequested(item); });
        return row;
    }
    case MediaBlock::Type::File: {
        auto *tile = new FileTile(item, _content, this);
        connect(tile, &FileTile::saveRequested, this, [this, item] { Q_EMIT saveRequested(item); });
        connect(tile, &FileTile::settledNow, this, &BubbleMedia::pictureSettled);
        return tile;
    }
    // A missing attachment lands here. Its null entry keeps _widgets aligned with _blocks by
    // position.
    default:
        return nullptr;
    }
}

void BubbleMedia::setGeometryOf(const MediaGeometry &geometry)
{
    QList<MediaBlock> blocks;
    // The text block is dropped because this widget does not draw the message's text.
    for (const MediaBlock &b : geometry.blocks)
        if (b.type != MediaBlock::Type::Text)
            blocks.append(b);
    // Widgets are made once and then matched to blocks by position, so a later geometry must list
    // the same blocks in the same order. Otherwise a widget would be placed in another
    // attachment's rectangle.
    if (_widgets.isEmpty()) {
        for (const MediaBlock &b : blocks)
            _widgets.append(makeBlock(b));
    }
    _blocks = blocks;
    for (int i = 0; i < _blocks.size() && i < _widgets.size(); ++i) {
        if (QWidget *w = _widgets[i]) {
            w->setGeometry(_blocks[i].rect);
            if (_blocks[i].type == MediaBlock::Type::Image) {
                // Keeps the button 4 from the top right corner: on a picture 260 wide it is placed
                // at x = 260 - 4 - 28 = 228.
                if (auto *save = w->findChild<SaveButton *>())
                    save->move(w->width() - 4 - save->width(), 4);
            }
            // A child created after its parent became visible stays hidden until it is shown
            // explicitly.
            w->show();
        }
    }
    update();
}

bool BubbleMedia::picturesSettled() const
{
    for (QWidget *w : _widgets) {
        // The casts give null for voice rows and for the null entries of missing attachments, so
        // neither holds up the result. A bubble without pictures or file tiles counts as settled.
        if (const auto *thumb = qobject_cast<const ImageThumb *>(w); thumb && !thumb->settled())
            return false;
        if (const auto *tile = qobject_cast<const FileTile *>(w); tile && !tile->settled())
            return false;
    }
    return true;
}

void BubbleMedia::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const MediaBlock &b : std::as_const(_blocks)) {
        if (b.type != MediaBlock::Type::Missing)
            continue;
        const int iconTop = b.rect.top() + (b.rect.height() - bubble_media::kMissingIcon) / 2;
        paintGlyph(painter, Glyph::VisibilityOff,
                   QRectF(b.rect.left(), iconTop, bubble_media::kMissingIcon,
                          bubble_media::kMissingIcon),
                   faded(_content, 0.7));
        painter.setFont(bubble_media::missingFont());
        painter.setPen(faded(_content, 0.8));
        const int left = b.rect.left() + bubble_media::kMissingIcon + bubble_media::kMissingGap;
        // QRect::right() is left + width - 1, hence the + 1. For a block at 0 that is 122 wide,
        // the text starts at 22 and gets 121 - 22 + 1 = 100.
        painter.drawText(QRect(left, b.rect.top(), b.rect.right() - left + 1, b.rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         bubble_media::missingText(_media[b.media].kind));
    }
}

}  // namespace lumaret
