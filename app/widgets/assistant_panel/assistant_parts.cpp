/*
 * Builds the pieces of the assistant's conversation: the question bubble, the answer card, the
 * turn that pairs them, the growing question field and a close button. A turn starts with a
 * spinner in its answer part, and setAnswer later puts a card or an error notice there in its
 * place. The bubble and the field work out their size from font metrics and report it through
 * their size hints. Submitted text leaves the field through a callback.
 */
#include "widgets/assistant_panel/assistant_parts.h"

#include "l10n/app_localizations.h"
#include "services/assistant/assistant.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/spinner.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"

#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumaret {

namespace {

constexpr int kBubbleLeftClearance = 80;
constexpr int kFieldMaxLines = 4;
constexpr int kBubbleTextWidth = 420;
constexpr int kBubbleMinTextWidth = 120;

}  // namespace

// The route is looked up at the click, so the button may be built before the dialog sits in a
// modal; with no route the click does nothing. `dialog` is the connection's context object, so the
// connection ends with it.
GlyphButton *dialogCloseButton(QWidget *dialog)
{
    auto *close = new GlyphButton(Glyph::Close, 20);
    close->setObjectName(QStringLiteral("close"));
    close->setToolTip(l10n::tr().assistantClose());
    QObject::connect(close, &QAbstractButton::clicked, dialog, [dialog] {
        if (ModalRoute *route = ModalRoute::of(dialog))
            route->close();
    });
    return close;
}

QuestionBubble::QuestionBubble(const QString &question, QWidget *parent)
    : ThemedWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    _label = makeLabel(QString(), uiFont(14));
    // text() reads the question back from this property, so its result does not depend on how
    // setWrappedText fills the label.
    _label->setProperty("question", question);
    setWrappedText(_label, question, 1.4);
    _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _naturalWidth = int(std::ceil(QFontMetricsF(_label->font()).horizontalAdvance(question))) + 2;
    layout->addWidget(_label);
}

QSize QuestionBubble::sizeHint() const
{
    // A wrapped label asks for little width: a short question stays on one line, a long one
    // wraps at the bubble's widest, and a narrow row shrinks the bubble (minimumSizeHint).
    const QMargins m = layout()->contentsMargins();
    // The text part is capped before the side margins of 14 each are added: a question 200 wide
    // gives 228, one 900 wide gives 420 + 28 = 448 and wraps.
    const int width = std::min(_naturalWidth, kBubbleTextWidth) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize QuestionBubble::minimumSizeHint() const
{
    // The height is the layout's to give for the width it chooses; ask only for the least.
    const QMargins m = layout()->contentsMargins();
    // A question 60 wide asks for 60 + 28 = 88; one 900 wide lets a narrow row squeeze it to 120 +
    // 28 = 148.
    return {std::min(_naturalWidth, kBubbleMinTextWidth) + m.left() + m.right(), sizeHint().height()};
}

QString QuestionBubble::text() const
{
    return _label->property("question").toString();
}

void QuestionBubble::applyColors(const AppColors &)
{
    setLabelColor(_label, Qt::white);
}

void QuestionBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors().accent);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

AnswerCard::AnswerCard(const QString &answer, const CitedMessages &cited,
                       AnswerView::CitationHandler onCitation, QWidget *parent)
    : ThemedWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    _view = new AnswerView(answer, cited, std::move(onCitation));
    layout->addWidget(_view);
}

void AnswerCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors().border, 1));
    p.setBrush(colors().card);
    // The 1 pixel pen is centred on its path, so without the half-pixel inset the outer half of
    // the border would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

AssistantTurnView::AssistantTurnView(const QString &question,
                                     const std::optional<QString> &caption, QWidget *parent)
    : ThemedWidget(parent)
{
    auto *column = makeColumn(this, 10);
    if (caption) {
        _caption = makeLabel(*caption, uiFont(11.5));
        _caption->setAlignment(Qt::AlignCenter);
        _caption->setWordWrap(true);
        column->addWidget(_caption);
    }
    auto *questionRow = new QHBoxLayout;
    questionRow->setContentsMargins(kBubbleLeftClearance, 0, 0, 0);
    questionRow->addStretch(1);
    _question = new QuestionBubble(question);
    questionRow->addWidget(_question, 0, Qt::AlignRight);
    column->addLayout(questionRow);

    _answerPart = new QWidget;
    auto *answerColumn = makeColumn(_answerPart);
    _pending = new QWidget;
    auto *pendingRow = new QHBoxLayout(_pending);
    pendingRow->setContentsMargins(0, 4, 0, 4);
    pendingRow->setSpacing(10);
    pendingRow->addWidget(new Spinner(16, 2));
    _reading = makeLabel(l10n::tr().assistantReading(), uiFont(13));
    pendingRow->addWidget(_reading);
    pendingRow->addStretch(1);
    answerColumn->addWidget(_pending);
    column->addWidget(_answerPart);
}

QString AssistantTurnView::caption() const
{
    return _caption ? _caption->text() : QString();
}

void AssistantTurnView::setAnswer(const AiAnswer &answer, const CitedMessages &cited,
                                  AnswerView::CitationHandler onCitation)
{
    // Only the first answer counts; a second would add another card or notice below it.
    if (_state != State::Pending)
        return;
    QWidget *part = nullptr;
    if (answer.text) {
        _card = new AnswerCard(*answer.text, cited, std::move(onCitation));
        part = _card;
        _state = State::Answered;
    } else {
        _errorText = aiErrorText(answer);
        part = new Notice(Glyph::Info, _errorText, true);
        _state = State::Failed;
    }
    _answerPart->layout()->addWidget(part);
    // Hidden, not deleted: applyColors still sets the colour of _reading, a child of this widget,
    // after the answer has come.
    _pending->hide();
}

void AssistantTurnView::applyColors(const AppColors &c)
{
    if (_caption)
        setLabelColor(_caption, c.textTertiary);
    setLabelColor(_reading, c.textSecondary);
}

QuestionField::QuestionField(std::function<void(const QString &)> onSubmit, QWidget *parent)
    : QTextEdit(parent), _onSubmit(std::move(onSubmit))
{
    setAcceptRichText(false);
    // The application's rounded, filled field look.
    setProperty("inputField", true);
    setFont(uiFont(14));
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, &QuestionField::fitHeight);
    fitHeight();
}

QSize QuestionField::sizeHint() const
{
    const qreal line = fontMetrics().lineSpacing();
    const qreal margins = document()->documentMargin() * 2 + frameWidth() * 2;
    qreal text = document()->size().height() - document()->documentMargin() * 2;
    if (document()->isEmpty() && !placeholderText().isEmpty()) {
        // The hint wraps like the text would: the field is as tall as the whole hint.
        const int width =
            std::max(1, int(document()->textWidth() - document()->documentMargin() * 2));
        text = fontMetrics()
                   .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, placeholderText())
                   .height();
    }
    // At least one line, at most four: with a line spacing of 17, three lines give 51 and nine
    // give 68, each plus the margins.
    const qreal content = std::clamp(text, line, line * kFieldMaxLines);
    return {240, int(std::ceil(content + margins))};
}

// Lays the text out at the viewport's width first, because sizeHint reads the height of that
// layout. While the width is still unusable it stops there, and a later resize to another width
// runs it again.
void QuestionField::fitHeight()
{
    const qreal width = viewport()->width() - document()->documentMargin() * 2;
    document()->setTextWidth(viewport()->width());
    if (width <= 0)
        return;
    setFixedHeight(sizeHint().height());
    // Up to four lines the field grows; only a longer text scrolls.
    const qreal lines = document()->size().height() / fontMetrics().lineSpacing();
    // The document's height includes its margins, which the extra 0.5 absorbs: with a line spacing
    // of 17 and a margin of 4, four lines give 76 / 17 = 4.47 and no scroll bar, five give 93 / 17
    // = 5.47 and allow one.
    setVerticalScrollBarPolicy(lines > kFieldMaxLines + 0.5 ? Qt::ScrollBarAsNeeded
                                                            : Qt::ScrollBarAlwaysOff);
}

void QuestionField::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // fitHeight changes the height, which brings another resize; reacting to width changes alone
    // keeps the two from calling each other endlessly.
    if (event->size().width() != event->oldSize().width())
        fitHeight();
}

void QuestionField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift is the one modifier that lets Enter through to the editor. Otherwise the base class is
    // skipped, so no line break is inserted, and the handler gets the text untrimmed, even when it
    // is empty.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        if (_onSubmit)
            _onSubmit(toPlainText());
        return;
    }
    QTextEdit::keyPressEvent(event);
}

}  // namespace lumaret
