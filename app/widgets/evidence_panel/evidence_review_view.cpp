#include "widgets/evidence_panel/evidence_review_view.h"

#include "l10n/app_localizations.h"
#include "parsers/rows.h"
#include "services/base/text_utils.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_glyphs.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaret {

namespace {

constexpr int kTextLines = 4;
// Four lines hold far fewer characters than this, even of the narrowest glyphs: a longer text is
// cut before it is measured, so that a message of any length costs one row the same time.
constexpr qsizetype kMeasuredChars = 1000;
// The time one turn of the event loop gives to making rows: with their layout and first paint,
// each turn stays well under what the eye takes for a freeze, on a loaded machine too.
constexpr qint64 kRowBatchMs = 20;

// One flagged message's row, with a thin rule under it. Painted rather than styled: a style
// sheet of its own on each of a hundred rows makes the review slow to appear.
class ItemRow final : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void applyColors(const AppColors &) override { update(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), colors().border);
    }
};

// The small line above a flagged message: date and time, source, author.
QString metaLine(const EvidenceDialog &dialog, const EvidenceSource &source, const AiMessage &m)
{
    QStringList parts;
    if (const std::optional<QDateTime> when = evidenceDateTime(m.datetime))
        parts.append(fmtDayShort(*when) + u' ' + fmtTime(*when));
    parts.append(source.label());
    parts.append(dialog.author(source, m));
    return parts.join(QStringLiteral(" · "));
}

// At most four lines of the text at this width, the last one cut with an ellipsis.
QString clippedText(const QString &full, const QFont &font, int width)
{
    const QString text = full.left(kMeasuredChars);
    const QFontMetrics metrics(font);
    const QRect all = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    if (text.size() == full.size() && all.height() <= kTextLines * metrics.lineSpacing())
        return text;
    int low = 0;
    int high = int(text.size());
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        const QRect r = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                             text.left(mid) + u'…');
        if (r.height() <= kTextLines * metrics.lineSpacing())
            low = mid;
        else
            high = mid - 1;
    }
    return text.left(low) + u'…';
}

}  // namespace

EvidenceReviewView::EvidenceReviewView(EvidenceDialog *dialog) : ThemedWidget(dialog), _dialog(dialog)
{
    const AppLocalizations &t = l10n::tr();
    auto *column = makeColumn(this, 10);
    _heading = makeLabel(QString(), uiFont(16, 700));
    _verify = makeLabel(QString(), uiFont(13));
    _verify->setWordWrap(true);
    column->addWidget(_heading);
    column->addWidget(_verify);

    _tools = new QWidget;
    auto *tools = makeColumn(_tools, 6);
    auto *searchRow = new QHBoxLayout;
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("evidenceReviewSearch"));
    _search->setPlaceholderText(t.evidenceReviewSearchHint());
    _search->addAction(glyphQIcon(Glyph::Search, QColor(0x8E, 0x8E, 0x93)),
                       QLineEdit::LeadingPosition);
    _clearSearch = new GlyphButton(Glyph::Close, 18);
    searchRow->addWidget(_search, 1);
    searchRow->addWidget(_clearSearch);
    tools->addLayout(searchRow);
    auto *buttons = new QHBoxLayout;
    _check = makeButton(QString(), ButtonKind::Text);
    _uncheck = makeButton(QString(), ButtonKind::Text);
    _shown = makeLabel(QString(), uiFont(12));
    buttons->addWidget(_check);
    buttons->addWidget(_uncheck);
    buttons->addStretch(1);
    buttons->addWidget(_shown);
    tools->addLayout(buttons);
    column->addWidget(_tools);

    _failure = makeLabel(QString(), uiFont(13));
    _failure->setWordWrap(true);
    column->addWidget(_failure);
    _noMatch = makeLabel(t.evidenceNoMatch(), uiFont(13));
    column->addWidget(_noMatch);
    _listHost = new QWidget;
    _list = makeColumn(_listHost, 0);
    _list->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(_listHost);
    scroll->viewport()->setAutoFillBackground(false);
    _listHost->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto *bottom = new QHBoxLayout;
    _back = makeButton(t.evidenceBack(), ButtonKind::Text);
    _generate = makeButton(QString(), ButtonKind::Filled);
    _generate->setObjectName(QStringLiteral("evidenceGenerate"));
    _generate->setIcon(glyphQIcon(Glyph::FileSheet, Qt::white));
    bottom->addWidget(_back);
    bottom->addStretch(1);
    bottom->addWidget(_generate);
    column->addLayout(bottom);

    connect(_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { _dialog->setReviewSearch(text); });
    connect(_clearSearch, &QAbstractButton::clicked, this, [this] { _dialog->setReviewSearch({}); });
    connect(_check, &QPushButton::clicked, this, [this] { _dialog->setKeepShown(true); });
    connect(_uncheck, &QPushButton::clicked, this, [this] { _dialog->setKeepShown(false); });
    connect(_back, &QPushButton::clicked, this, [this] { _dialog->back(); });
    connect(_generate, &QPushButton::clicked, this, [this] { _dialog->build(); });
}

EvidenceReviewView::Row EvidenceReviewView::makeRow(qsizetype item)
{
    const EvidenceItem &it = _dialog->state().items[item];
    const EvidenceSource &source = _dialog->sourceOf(it.id);
    const AiMessage &message = _dialog->messageOf(it.id);
    Row row;
    row.widget = new ItemRow;
    row.widget->setObjectName(QStringLiteral("evidenceItem"));
    auto *line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 10, 0, 10);
    row.keep = new QCheckBox;
    line->addWidget(row.keep, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel *meta = makeLabel(metaLine(*_dialog, source, message), uiFont(11.5));
    QLabel *body = makeLabel(clippedText(message.text, uiFont(13.5), 440), uiFont(13.5));
    body->setWordWrap(true);
    texts->addWidget(meta);
    texts->addWidget(body);
    row.secondary.append(meta);
    if (!it.why.isEmpty()) {
        QFont italic = uiFont(12);
        italic.setItalic(true);
        QLabel *why = makeLabel(it.why, italic);
        why->setWordWrap(true);
        texts->addWidget(why);
        row.secondary.append(why);
    }
    line->addLayout(texts, 1);
    row.theme = new QLineEdit(it.theme);
    row.theme->setFixedWidth(190);
    line->addWidget(row.theme, 0, Qt::AlignTop);
    connect(row.keep, &QCheckBox::toggled, this,
            [this, item](bool on) { _dialog->setKeep(item, on); });
    connect(row.theme, &QLineEdit::textEdited, this,
            [this, item](const QString &text) { _dialog->setTheme(item, text); });
    return row;
}

void EvidenceReviewView::reset()
{
    ++_rowsGeneration;
    qDeleteAll(_boxes);
    _boxes.clear();
    _rows.clear();
    buildRows();
    refresh();
}

// The rows are made a batch at a time, the next batch on the next turn of the event loop, so that
// a long list of flagged messages never holds the window while it is taken. Each batch is made in
// a box of its own that joins the list whole: the rows already there keep their layout.
void EvidenceReviewView::buildRows()
{
    const qsizetype total = _dialog->state().items.size();
    if (_rows.size() >= total)
        return;
    QElapsedTimer spent;
    spent.start();
    auto *box = new QWidget(_listHost);
    QVBoxLayout *column = makeColumn(box, 0);
    const qsizetype first = _rows.size();
    do {
        _rows.append(makeRow(_rows.size()));
        column->addWidget(_rows.constLast().widget);
        // Styled now, among its real ancestors, so that the batch's time holds what showing it
        // costs most.
        _rows.constLast().widget->ensurePolished();
    } while (_rows.size() < total && spent.elapsed() < kRowBatchMs);
    for (qsizetype i = first; i < _rows.size(); ++i) {
        for (QLabel *label : std::as_const(_rows[i].secondary))
            setLabelColor(label, colors().textSecondary);
    }
    _list->insertWidget(int(_boxes.size()), box);
    _boxes.append(box);
    if (_rows.size() < total) {
        QTimer::singleShot(0, this, [this, generation = _rowsGeneration] {
            if (generation != _rowsGeneration)
                return;
            buildRows();
            refresh();
        });
    }
}

bool EvidenceReviewView::rowShown(qsizetype item) const
{
    return item < _rows.size() && !_rows[item].widget->isHidden();
}

void EvidenceReviewView::refresh()
{
    const AppLocalizations &t = l10n::tr();
    const EvidenceState &s = _dialog->state();
    const qsizetype total = s.items.size();
    const QList<qsizetype> shown = _dialog->shownItems();
    const bool searching = !trimText(s.reviewSearch).isEmpty();
    _heading->setText(t.evidenceResults(int(total)));
    _verify->setText(total == 0 ? t.evidenceNone() : t.evidenceVerify());
    _tools->setVisible(total > 0);
    if (_search->text() != s.reviewSearch)
        _search->setText(s.reviewSearch);
    _clearSearch->setVisible(searching);
    _check->setText(searching ? t.evidenceCheckShown() : t.evidenceCheckAll());
    _uncheck->setText(searching ? t.evidenceUncheckShown() : t.evidenceUncheckAll());
    _check->setEnabled(!shown.isEmpty());
    _uncheck->setEnabled(!shown.isEmpty());
    _shown->setVisible(searching);
    _shown->setText(t.evidenceShown(int(shown.size()), int(total)));
    _noMatch->setVisible(total > 0 && shown.isEmpty());
    _failure->setVisible(s.buildFailure.has_value());
    _failure->setText(s.buildFailure ? t.reportSaveFailed(*s.buildFailure) : QString());
    const QSet<qsizetype> shownSet(shown.cbegin(), shown.cend());
    for (qsizetype i = 0; i < _rows.size() && i < total; ++i) {
        _rows[i].widget->setVisible(shownSet.contains(i));
        const QSignalBlocker blocker(_rows[i].keep);
        _rows[i].keep->setChecked(s.items[i].keep);
        if (_rows[i].theme->text() != s.items[i].theme)
            _rows[i].theme->setText(s.items[i].theme);
    }
    // Every item counts, also those whose rows are still to be made.
    const int kept = int(std::count_if(s.items.cbegin(), s.items.cend(),
                                       [](const auto &item) { return item.keep; }));
    _generate->setText(t.evidenceGenerate(kept));
    _generate->setEnabled(kept > 0);
}

void EvidenceReviewView::applyColors(const AppColors &c)
{
    setLabelColor(_verify, c.textSecondary);
    setLabelColor(_shown, c.textTertiary);
    setLabelColor(_noMatch, c.textTertiary);
    setLabelColor(_failure, c.danger);
    for (const Row &row : std::as_const(_rows)) {
        for (QLabel *label : row.secondary)
            setLabelColor(label, c.textSecondary);
    }
}

}  // namespace lumaret
