/*
 * Shows messages under review as a list whose rows hold a keep box, the message, its explanation
 * and a theme field, painted rather than built from widgets. The model maps items to visible rows
 * and reports edits by signals; the delegate measures and paints rows and handles their input; the
 * list decides which part of a row the mouse is on. One geometry function serves measuring,
 * painting, hit tests and the editor, so that they agree. Heights are measured a few milliseconds
 * at a time, with guesses in between, so that a long list does not hold up the window.
 */
#include "widgets/evidence_panel/evidence_review_list.h"

#include "l10n/app_localizations.h"
#include "services/evidence/evidence_text.h"
#include "theme.h"
#include "widgets/evidence_panel/evidence_source_list.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace lumaret {

namespace {

constexpr qreal kRowPadY = 10;
constexpr qreal kRowBoxLeft = 2;
constexpr qreal kRowBoxSize = 18;
// A press this far around a keep box still toggles it.
constexpr qreal kRowBoxSlop = 6;
constexpr qreal kRowGap = 12;
constexpr qreal kRowLineGap = 3;
constexpr qreal kRowThemeWidth = 190;
// As tall as the application's text fields, whose look the theme field borrows.
constexpr qreal kRowFieldHeight = 38;
constexpr qreal kRowFieldPadX = 13;
constexpr int kRowTextLines = 4;
// Four lines hold far fewer characters than this, even of the narrowest glyphs: a longer message
// is cut before it is laid out, so that a message of any length costs its row the same time.
constexpr qsizetype kRowLaidOutChars = 1000;
// What one layout pass may spend measuring rows; the rows after are guessed until the next pass.
constexpr qint64 kRowMeasureMs = 12;
// The laid out texts kept, counted in characters: the rows on screen and many around them.
constexpr qsizetype kRowKeptLayoutChars = 250'000;
// The list's wished height: a screenful of lines, at a width the dialog gives it at least.
constexpr int kRowHintLines = 24;
constexpr int kRowHintWidth = 600;
// Pixels a wheel notch's step or an arrow key scrolls; rows are far taller than a line.
constexpr int kRowScrollStep = 24;

struct ReviewRowFonts {
    QFont meta = uiFont(11.5);
    QFont text = uiFont(13.5);
    QFont why = [] {
        QFont f = uiFont(12);
        f.setItalic(true);
        return f;
    }();
    QFont theme = uiFont(13);
};

// Built once and shared by measuring and painting: a height computed with one font would not suit
// text drawn with another.
const ReviewRowFonts &reviewFonts()
{
    static const ReviewRowFonts f;
    return f;
}

// Where the parts of a row go, given the heights of its two text blocks.
struct ReviewRowGeometry {
    QRectF box;
    QRectF meta;
    QPointF text;
    QPointF why;
    QRectF theme;
    qreal textWidth = 0;
    int height = 0;
};

// The box and the theme field depend on the row's rectangle alone, so callers that need just those
// pass zero heights. In a row 600 wide starting at 0, the text begins at 2 + 18 + 12 = 32 and the
// field at 410, which leaves 410 - 12 - 32 = 366 for the text.
ReviewRowGeometry reviewRowGeometry(const QRectF &row, qreal textHeight, qreal whyHeight)
{
    ReviewRowGeometry g;
    const qreal top = row.top() + kRowPadY;
    const qreal metaHeight = QFontMetricsF(reviewFonts().meta).height();
    g.box = QRectF(row.left() + kRowBoxLeft, top, kRowBoxSize, kRowBoxSize);
    g.theme = QRectF(row.right() - kRowThemeWidth, top, kRowThemeWidth, kRowFieldHeight);
    const qreal x = g.box.right() + kRowGap;
    // The floor keeps the width positive in a very narrow list; estimatedHeight divides by it.
    g.textWidth = std::max<qreal>(40, g.theme.left() - kRowGap - x);
    g.meta = QRectF(x, top, g.textWidth, metaHeight);
    g.text = QPointF(x, g.meta.bottom() + kRowLineGap);
    qreal bottom = g.text.y() + textHeight;
    if (whyHeight > 0) {
        g.why = QPointF(x, bottom + kRowLineGap);
        bottom = g.why.y() + whyHeight;
    }
    // A short message still leaves room for the field, whose bottom is at 10 + 38 = 48 from the
    // row's top. The least height is therefore 48 + 10 + 1 = 59.
    bottom = std::max({bottom, g.theme.bottom(), g.box.bottom()});
    // The thin rule under the row takes its last pixel.
    g.height = int(std::ceil(bottom + kRowPadY - row.top())) + 1;
    return g;
}

qreal reviewTextWidth(int listWidth)
{
    return reviewRowGeometry(QRectF(0, 0, listWidth, 0), 0, 0).textWidth;
}

// Line breaks as the layout's own, so that they end lines as they do in a label.
QString reviewLines(QString text)
{
    // The pair is replaced first; otherwise its carriage return would stay in the text beside the
    // separator.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

void prepareReviewLayout(QTextLayout &layout, const QString &text, const QFont &font)
{
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The language's direction: an explanation that opens with a Hebrew name is still a
    // sentence of the language shown.
    option.setTextDirection(l10n::tr().textDirection());
    layout.setTextOption(option);
    // Without the cache QTextLayout drops most of its work at endLayout and has to redo it when a
    // kept row is painted.
    layout.setCacheEnabled(true);
}

// Lays out at most `maxLines` lines of `width`, one line spacing apart; returns how many, and
// whether text is left over.
std::pair<int, bool> layReviewLines(QTextLayout &layout, qreal width, int maxLines)
{
    // Lines stand a fixed step apart whatever their own height, because callers turn the number of
    // lines into a block height with this same spacing.
    const qreal step = QFontMetricsF(layout.font()).lineSpacing();
    int lines = 0;
    qsizetype end = 0;
    layout.beginLayout();
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, lines * step));
        end = line.textStart() + line.textLength();
        ++lines;
    }
    layout.endLayout();
    const QString &text = layout.text();
    // White space left over does not count, so a message that ends in blank lines gets no
    // ellipsis.
    const bool more = std::any_of(text.cbegin() + std::min(end, text.size()), text.cend(),
                                  [](QChar c) { return !c.isSpace(); });
    return {lines, more};
}

}  // namespace

// The folded theme opens the haystack and its length is kept, so that a later change of theme
// replaces that part alone and the fixed lines are not folded again. The date stays apart because
// evidenceSearchHits takes it as an argument of its own.
EvidenceReviewEntry makeEvidenceReviewEntry(EvidenceReviewEntry entry, const QStringList &fixedLines,
                                            const QString &dateLine)
{
    const QString theme = foldEvidenceText(entry.theme);
    entry.themeLength = theme.size();
    entry.haystack = theme + u'\n' + foldEvidenceText(fixedLines.join(u'\n'));
    entry.foldedDate = dateLine.isEmpty() ? QString() : foldEvidenceText(dateLine);
    return entry;
}

// ---- The model

void EvidenceReviewModel::setEntries(QList<EvidenceReviewEntry> entries)
{
    // _shown leads from a row to its item and _rows from an item to its row; they must change
    // together, inside the reset. New entries are all visible, so both start as the identity.
    beginResetModel();
    _entries = std::move(entries);
    _shown.resize(_entries.size());
    _rows.resize(_entries.size());
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        _shown[i] = i;
        _rows[i] = int(i);
    }
    endResetModel();
}

// Changes nothing by itself; setShown applies a result. An empty list of pieces matches every
// entry.
QList<qsizetype> EvidenceReviewModel::matching(const QStringList &pieces) const
{
    QList<qsizetype> out;
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        const EvidenceReviewEntry &e = _entries[i];
        if (pieces.isEmpty() || evidenceSearchHits(pieces, e.haystack, e.foldedDate))
            out.append(i);
    }
    return out;
}

void EvidenceReviewModel::setShown(const QList<qsizetype> &items)
{
    // A reset closes an open editor and loses the current row, so it is spared when the same items
    // stay visible.
    if (items == _shown)
        return;
    beginResetModel();
    _shown.clear();
    // After this, -1 means hidden or not yet placed, which is how a repeated item is recognised
    // and skipped. With five entries and the items 4, 1, 4, 9, _shown becomes 4, 1, then _rows[4]
    // is 0, _rows[1] is 1 and the others stay at -1.
    _rows.fill(-1);
    for (qsizetype item : items) {
        if (item < 0 || item >= _entries.size() || _rows[item] >= 0)
            continue;
        _rows[item] = int(_shown.size());
        _shown.append(item);
    }
    endResetModel();
}

int EvidenceReviewModel::rowOf(qsizetype item) const
{
    return item >= 0 && item < _rows.size() ? _rows[item] : -1;
}

// Takes over the keep flags and themes of `items` without emitting keepToggled or themeEdited, so
// the change is not reported back as a user's edit. Hidden items are updated too, though they have
// no row to announce. A list of another size is ignored, since positions would no longer name the
// same items.
void EvidenceReviewModel::sync(const QList<EvidenceItem> &items)
{
    if (items.size() != _entries.size())
        return;
    int first = -1;
    int last = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        EvidenceReviewEntry &e = _entries[i];
        if (e.keep == items[i].keep && e.theme == items[i].theme)
            continue;
        e.keep = items[i].keep;
        if (e.theme != items[i].theme)
            setTheme(i, items[i].theme);
        if (const int row = _rows[i]; row >= 0) {
            first = first < 0 ? row : std::min(first, row);
            last = std::max(last, row);
        }
    }
    // One range covers all the changed rows: when rows 2 and 7 change, 3 to 6 are announced with
    // them.
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

// Expects a valid item whose haystack begins with its folded theme, as makeEvidenceReviewEntry
// leaves it. The haystack and themeLength must change together, or the next replacement would cut
// into the lines behind the theme. It emits nothing; that is left to the callers.
void EvidenceReviewModel::setTheme(qsizetype item, const QString &theme)
{
    EvidenceReviewEntry &e = _entries[item];
    const QString folded = foldEvidenceText(theme);
    e.haystack.replace(0, e.themeLength, folded);
    e.themeLength = folded.size();
    e.theme = theme;
}

int EvidenceReviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant EvidenceReviewModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::ParentIsInvalid) || !index.isValid())
        return {};
    const qsizetype item = _shown[index.row()];
    const EvidenceReviewEntry &e = _entries[item];
    switch (role) {
    case Qt::DisplayRole: return e.text;
    case Qt::EditRole:
    case ThemeRole: return e.theme;
    case Qt::CheckStateRole: return e.keep ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleTextRole: return QStringList{e.meta, e.text, e.why}.join(u'\n');
    case Qt::AccessibleDescriptionRole: return e.theme;
    case ItemRole: return qlonglong(item);
    case MetaRole: return e.meta;
    case WhyRole: return e.why;
    default: return {};
    }
}

// The delegate's edits arrive here. Signals go out only on a real change, so an owner that answers
// one by calling sync with the new value finds nothing left to change and the exchange ends.
// Setting the value already held still counts as success.
bool EvidenceReviewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::ParentIsInvalid) || !index.isValid())
        return false;
    const qsizetype item = _shown[index.row()];
    EvidenceReviewEntry &e = _entries[item];
    if (role == Qt::CheckStateRole) {
        // A partially checked value counts as not kept.
        const bool keep = Qt::CheckState(value.toInt()) == Qt::Checked;
        if (keep != e.keep) {
            e.keep = keep;
            Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
            Q_EMIT keepToggled(item, keep);
        }
        return true;
    }
    if (role == Qt::EditRole || role == ThemeRole) {
        const QString theme = value.toString();
        if (theme != e.theme) {
            setTheme(item, theme);
            // data() returns the theme for these three roles, so all of them are announced.
            Q_EMIT dataChanged(index, index, {Qt::EditRole, ThemeRole, Qt::AccessibleDescriptionRole});
            Q_EMIT themeEdited(item, theme);
        }
        return true;
    }
    return false;
}

Qt::ItemFlags EvidenceReviewModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::ParentIsInvalid) || !index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
           Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

// ---- The delegate

// One row's texts laid out for one width of the text column.
struct EvidenceReviewDelegate::Layouts {
    qreal width = -1;
    QTextLayout text;
    QString textTail;  // the last line, cut with an ellipsis, when the text goes on
    int textLines = 0;
    QTextLayout why;
    qreal textHeight = 0;
    qreal whyHeight = 0;
};

EvidenceReviewDelegate::EvidenceReviewDelegate(EvidenceReviewList *list)
    : QStyledItemDelegate(list), _list(list), _layouts(kRowKeptLayoutChars)
{
}

EvidenceReviewDelegate::~EvidenceReviewDelegate() = default;

const EvidenceReviewModel &EvidenceReviewDelegate::model() const
{
    return *_list->reviewModel();
}

// The viewport excludes the scroll bar: when the bar appears, rows get narrower and sizeHint
// starts over with new heights.
int EvidenceReviewDelegate::listWidth() const
{
    return _list->viewport()->width();
}

// The reference belongs to the cache, and a call for another item may evict it, so it must be used
// before the next row is asked for. Layouts made for another width are not reused; the insert at
// the end replaces them.
const EvidenceReviewDelegate::Layouts &EvidenceReviewDelegate::layouts(qsizetype item, int width) const
{
    const qreal textWidth = reviewTextWidth(width);
    if (const Layouts *kept = _layouts.object(item); kept && kept->width == textWidth)
        return *kept;
    const EvidenceReviewEntry &e = model().entry(item);
    const ReviewRowFonts &f = reviewFonts();
    auto l = std::make_unique<Layouts>();
    l->width = textWidth;
    const QString text = reviewLines(e.text.left(kRowLaidOutChars));
    prepareReviewLayout(l->text, text, f.text);
    const qreal textStep = QFontMetricsF(f.text).lineSpacing();
    const auto [lines, more] = layReviewLines(l->text, textWidth, kRowTextLines);
    l->textLines = lines;
    if (more || e.text.size() > kRowLaidOutChars) {
        // The last line shows what is left, cut to fit; the lines above stay as laid out.
        const QTextLine last = l->text.lineAt(lines - 1);
        // The line's start is an offset into this same `text`. The ellipsis is added before
        // eliding so that it shows even if the rest fits, as when the cut at kRowLaidOutChars
        // falls early in the line. Separators become spaces because the tail is drawn as a single
        // line.
        QString rest = text.mid(last.textStart());
        rest.replace(QChar::LineSeparator, u' ');
        l->textTail = QFontMetricsF(f.text).elidedText(rest + u'…', Qt::ElideRight, textWidth);
        // With four lines laid out, three are drawn from the layout and the tail takes the fourth
        // place; the height below still counts four.
        l->textLines = lines - 1;
    }
    l->textHeight = std::max(1, lines) * textStep;
    if (!e.why.isEmpty()) {
        prepareReviewLayout(l->why, reviewLines(e.why), f.why);
        const int whyLines = layReviewLines(l->why, textWidth, INT_MAX).first;
        l->whyHeight = whyLines * QFontMetricsF(f.why).lineSpacing();
    }
    // QCache deletes an object at once when its cost is above the cache's limit, and `made` would
    // then dangle. An explanation of 300,000 characters is therefore charged 250,000: it is kept,
    // at the price of the other rows. The added 1 gives empty texts a cost too.
    const qsizetype cost = std::min(kRowKeptLayoutChars, text.size() + e.why.size() + 1);
    Layouts *made = l.release();
    _layouts.insert(item, made, cost);
    return *made;
}

int EvidenceReviewDelegate::measuredHeight(qsizetype item, int width) const
{
    const Layouts &l = layouts(item, width);
    return reviewRowGeometry(QRectF(0, 0, width, 0), l.textHeight, l.whyHeight).height;
}

// Guesses from the average character width, without laying anything out. At 7 pixels a character,
// 200 characters in a column of 366 make 1400 / 366, rounded up to 4 lines. Each line feed adds
// one more, and the message is then held between 1 and kRowTextLines.
int EvidenceReviewDelegate::estimatedHeight(qsizetype item, int width) const
{
    const EvidenceReviewEntry &e = model().entry(item);
    const ReviewRowFonts &f = reviewFonts();
    const qreal textWidth = reviewTextWidth(width);
    const auto lines = [textWidth](const QString &s, const QFont &font) {
        const qreal advance = QFontMetricsF(font).averageCharWidth() * qreal(s.size());
        return int(std::ceil(advance / textWidth)) + int(s.count(u'\n'));
    };
    const int textLines = std::clamp(lines(e.text.left(kRowLaidOutChars), f.text), 1, kRowTextLines);
    const int whyLines = e.why.isEmpty() ? 0 : std::max(1, lines(e.why, f.why));
    return reviewRowGeometry(QRectF(0, 0, width, 0), textLines * QFontMetricsF(f.text).lineSpacing(),
                       whyLines * QFontMetricsF(f.why).lineSpacing())
        .height;
}

// Answers from the heights already measured, else measures while the turn's time lasts, else
// guesses. Heights are kept by item and not by row, so a search that hides rows does not discard
// them. A new width does, since the texts wrap differently.
QSize EvidenceReviewDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int width = listWidth();
    if (width != _width) {
        _heights.clear();
        _width = width;
    }
    const qsizetype item = model().itemAt(index.row());
    if (const auto it = _heights.constFind(item); it != _heights.constEnd())
        return {width, *it};
    // A turn lasts until the event loop runs again and fires this timer. If rows were guessed
    // meanwhile, it asks for another layout, which finds the measured rows in _heights and spends
    // its time on later ones. The clock starts with the first unmeasured row of a turn, so the
    // passes move forward.
    if (!_turnOpen) {
        _turnOpen = true;
        _turn.start();
        QTimer::singleShot(0, _list, [this] {
            _turnOpen = false;
            // The rows guessed in this turn are measured by the next pass.
            if (std::exchange(_guessed, false))
                _list->relayout();
        });
    }
    if (_turn.elapsed() >= kRowMeasureMs) {
        // The guess stays out of _heights, or the next pass would take it for a measured height.
        _guessed = true;
        return {width, estimatedHeight(item, width)};
    }
    const int height = measuredHeight(item, width);
    _heights.insert(item, height);
    return {width, height};
}

bool EvidenceReviewDelegate::allMeasured() const
{
    // After a resize and before the next sizeHint, the kept heights belong to the old width; they
    // count for nothing unless there are no rows at all.
    if (listWidth() != _width)
        return model().rowCount() == 0;
    for (int row = 0; row < model().rowCount(); ++row) {
        if (!_heights.contains(model().itemAt(row)))
            return false;
    }
    return true;
}

// Both caches are keyed by the item's position, so they would show old texts and heights for new
// entries. _width may stay, as it does not depend on the entries.
void EvidenceReviewDelegate::clear()
{
    _heights.clear();
    _layouts.clear();
}

void EvidenceReviewDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const qsizetype item = model().itemAt(index.row());
    const EvidenceReviewEntry &e = model().entry(item);
    const int width = listWidth();
    const Layouts &l = layouts(item, width);
    const QRectF row(option.rect);
    const ReviewRowGeometry g = reviewRowGeometry(row, l.textHeight, l.whyHeight);
    // The width test keeps a height out of a table made for another width. Storing it before
    // relayout() also means that the next paint of this row does not ask for a layout again.
    if (width == _width && !_heights.contains(item)) {
        // Shown with a guessed height: the next pass lays it out with its own.
        _heights.insert(item, g.height);
        _list->relayout();
    }
    const AppColors &c = AppColorsX::c(_list);
    const ReviewRowFonts &f = reviewFonts();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(Qt::NoPen);
        p->setBrush(c.hover);
        p->drawRoundedRect(row.adjusted(0, 2, 0, -3), 8, 8);
    }
    paintEvidenceCheckBox(p, g.box, e.keep, c);
    p->setFont(f.meta);
    p->setPen(c.textSecondary);
    p->drawText(g.meta, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(f.meta).elidedText(e.meta, Qt::ElideRight, g.meta.width()));
    p->setPen(c.text);
    // An explanation has no limit of lines and can be taller than the window; this clip lets its
    // layout skip the lines out of sight.
    const QRectF visible = row.intersected(QRectF(_list->viewport()->rect()));
    for (int i = 0; i < l.textLines; ++i)
        l.text.lineAt(i).draw(p, g.text);
    if (!l.textTail.isEmpty()) {
        const qreal step = QFontMetricsF(f.text).lineSpacing();
        p->setFont(f.text);
        // textLines counts the lines above the tail, so after three of them it is drawn three
        // steps below the top of the text.
        p->drawText(QRectF(g.text.x(), g.text.y() + l.textLines * step, g.meta.width(), step),
                    Qt::AlignLeft | Qt::AlignVCenter, l.textTail);
    }
    if (l.whyHeight > 0) {
        p->setPen(c.textSecondary);
        l.why.draw(p, g.why, {}, visible);
    }
    // The field is a painted likeness until the row is edited; the editor is then laid over this
    // same rectangle.
    p->setPen(Qt::NoPen);
    p->setBrush(c.fill);
    p->drawRoundedRect(g.theme, 9, 9);
    const QRectF themeText = g.theme.adjusted(kRowFieldPadX, 0, -kRowFieldPadX, 0);
    p->setFont(f.theme);
    p->setPen(c.text);
    p->drawText(themeText, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(f.theme).elidedText(e.theme, Qt::ElideRight, themeText.width()));
    p->fillRect(QRectF(row.left(), row.bottom(), row.width(), 1), c.border);
    p->restore();
}

// `rect` and `pos` must be in the same coordinates. For a row at 0, 0 the box spans 2 to 20
// across, and with the slop a press from -4 to 26 counts, which stops short of the text at 32.
EvidenceReviewDelegate::Part EvidenceReviewDelegate::partAt(const QRect &rect, QPoint pos) const
{
    const ReviewRowGeometry g = reviewRowGeometry(QRectF(rect), 0, 0);
    if (g.box.adjusted(-kRowBoxSlop, -kRowBoxSlop, kRowBoxSlop, kRowBoxSlop).contains(pos))
        return Part::Keep;
    if (g.theme.contains(pos))
        return Part::Theme;
    return Part::None;
}

QWidget *EvidenceReviewDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                              const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("evidenceThemeEdit"));
    // Every keystroke changes the item's theme at once, as a field of the row would.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        // textEdited is emitted for typing and not for setText, so setEditorData cannot set off
        // another commit. The cast is needed because createEditor is const and the signal is not.
        Q_EMIT const_cast<EvidenceReviewDelegate *>(this)->commitData(edit);
    });
    return edit;
}

void EvidenceReviewDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = static_cast<QLineEdit *>(editor);
    // The row shows its own edit coming back: the cursor stays where it is.
    const QString theme = index.data(Qt::EditRole).toString();
    if (edit->text() != theme)
        edit->setText(theme);
}

void EvidenceReviewDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                          const QModelIndex &index) const
{
    // Runs at each keystroke through commitData. The model's dataChanged then brings the view back
    // to setEditorData, where the two texts are already equal.
    model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
}

void EvidenceReviewDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &) const
{
    // Covers the theme field alone, where the default would take the cell's text area. The field
    // hangs from the row's top, so the text heights are not needed.
    editor->setGeometry(reviewRowGeometry(QRectF(option.rect), 0, 0).theme.toRect());
}

bool EvidenceReviewDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                         const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto toggle = [&] {
        const bool keep = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, keep ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton ||
            partAt(option.rect, mouse->position().toPoint()) != Part::Keep)
            return false;
        // The box changes on release; a press or a double click on it is taken without effect, so
        // the view does not start an edit from it. Events elsewhere in the row return false and
        // are left to the view.
        if (event->type() == QEvent::MouseButtonRelease)
            toggle();
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        toggle();
        return true;
    }
    default:
        return false;
    }
}

// ---- The list

EvidenceReviewList::EvidenceReviewList(QWidget *parent)
    : QListView(parent), _model(new EvidenceReviewModel(this)),
      _delegate(new EvidenceReviewDelegate(this))
{
    setObjectName(QStringLiteral("evidenceReviewList"));
    setModel(_model);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // The view itself opens the editor for the platform's edit key alone; a click on the theme
    // field and Enter call edit() from the handlers below.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // over the box and the field.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
}

void EvidenceReviewList::setEntries(QList<EvidenceReviewEntry> entries)
{
    // Goes before the model's reset, after which the view may ask for sizes: an old height would
    // answer for a new item of the same position.
    _delegate->clear();
    _model->setEntries(std::move(entries));
    scrollToTop();
    // At most as tall as a scroll area of the window's text would ask to be.
    const int most = kRowHintLines * fontMetrics().height();
    // The viewport may not have its final width yet, so the guess assumes at least kRowHintWidth.
    // The loop stops once `most` is reached, so a long list costs no more than a screenful. The
    // hint is worked out here and not in a search, so filtering leaves it as it is.
    const int width = std::max(viewport()->width(), kRowHintWidth);
    int height = 0;
    for (qsizetype i = 0; i < _model->entryCount() && height < most; ++i)
        height += _delegate->estimatedHeight(i, width);
    _hintHeight = std::min(height, most);
    updateGeometry();
}

QSize EvidenceReviewList::sizeHint() const
{
    return {QListView::sizeHint().width(), _hintHeight};
}

void EvidenceReviewList::updateGeometries()
{
    QListView::updateGeometries();
    // Set after the base class, which works out a step of its own from the rows.
    verticalScrollBar()->setSingleStep(kRowScrollStep);
}

void EvidenceReviewList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Rows wrap by width, so a change of height alone keeps their layout. On a new width, sizeHint
    // drops the old heights when this layout asks for them.
    if (event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

void EvidenceReviewList::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const EvidenceReviewDelegate::Part part =
        index.isValid() ? _delegate->partAt(visualRect(index), pos) : EvidenceReviewDelegate::Part::None;
    if (event->button() == Qt::LeftButton && part == EvidenceReviewDelegate::Part::Theme) {
        // Opens the field on the first press. Returning here keeps the base class from handling
        // the same press once the editor is open.
        setCurrentIndex(index);
        edit(index);
        event->accept();
        return;
    }
    // The delegate takes a press on the box for itself, and the view then leaves the current row
    // where it was: the space bar would toggle another row than the one just clicked.
    if (event->button() == Qt::LeftButton && part == EvidenceReviewDelegate::Part::Keep)
        setCurrentIndex(index);
    QListView::mousePressEvent(event);
}

void EvidenceReviewList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const EvidenceReviewDelegate::Part part =
        index.isValid() ? _delegate->partAt(visualRect(index), pos) : EvidenceReviewDelegate::Part::None;
    viewport()->setCursor(part == EvidenceReviewDelegate::Part::Keep    ? Qt::PointingHandCursor
                          : part == EvidenceReviewDelegate::Part::Theme ? Qt::IBeamCursor
                                                                        : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void EvidenceReviewList::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Adds Enter to the platform's edit key. With a field already open or no current row, the key
    // goes the usual way. Accepting it keeps it from passing on to a parent that might act on
    // Enter.
    if (enter && state() != EditingState && currentIndex().isValid()) {
        edit(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace lumaret
