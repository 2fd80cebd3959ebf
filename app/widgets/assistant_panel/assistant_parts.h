#pragma once

#include "services/assistant/assistant_exchange.h"
#include "widgets/assistant_panel/answer_view.h"
#include "widgets/ui/ui_base.h"

#include <QTextEdit>

#include <functional>
#include <optional>

class QLabel;

namespace lumaret {

class Notice;

class GlyphButton;

// The close icon of an assistant dialog's header ("Close" as tooltip): closes the dialog that
// shows `dialog`.
GlyphButton *dialogCloseButton(QWidget *dialog);

// A question as the user's own chat bubble: white selectable text on the accent colour, corner
// radius 16, right-aligned and kept 80 from the left edge of its row.
class QuestionBubble final : public ThemedWidget {
public:
    explicit QuestionBubble(const QString &question, QWidget *parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void applyColors(const AppColors &c) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_label;
    int _naturalWidth;  // the question on one line
};

// A rendered answer on a card: card colour, a fine border, corner radius 12.
class AnswerCard final : public ThemedWidget {
public:
    AnswerCard(const QString &answer, const CitedMessages &cited,
               AnswerView::CitationHandler onCitation, QWidget *parent = nullptr);
    AnswerView *view() const { return _view; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AnswerView *_view;
};

// One question of the assistant dialog and its answer part: a spinner while it is pending, the
// error's message on a warning box when it failed, the answer card when it came. A turn restored
// from the history shows its date and scope above the question.
class AssistantTurnView final : public ThemedWidget {
public:
    enum class State { Pending, Failed, Answered };

    AssistantTurnView(const QString &question, const std::optional<QString> &caption,
                      QWidget *parent = nullptr);

    // Pending -> failed or answered, once. An answer without text is a failure.
    void setAnswer(const AiAnswer &answer, const CitedMessages &cited,
                   AnswerView::CitationHandler onCitation);

    State state() const { return _state; }
    QString question() const { return _question->text(); }
    // The caption of a restored turn, "" otherwise.
    QString caption() const;
    // The message of a failed turn, "" otherwise.
    QString errorText() const { return _errorText; }
    // The answer of an answered turn, nullptr otherwise.
    AnswerCard *answerCard() const { return _card; }

protected:
    void applyColors(const AppColors &c) override;

private:
    QLabel *_caption = nullptr;
    QuestionBubble *_question;
    QWidget *_answerPart;
    QWidget *_pending;
    QLabel *_reading;
    AnswerCard *_card = nullptr;
    QString _errorText;
    State _state = State::Pending;
};

// The question field: one to four lines high as its text (or, while empty, its hint) needs at
// its width; Enter asks (the handler gets the text), Shift+Enter starts a new line.
class QuestionField final : public QTextEdit {
public:
    explicit QuestionField(std::function<void(const QString &)> onSubmit, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();

    std::function<void(const QString &)> _onSubmit;
};

}  // namespace lumaret
