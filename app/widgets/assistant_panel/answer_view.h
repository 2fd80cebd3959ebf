#pragma once

#include "services/assistant/cited_message.h"
#include "widgets/assistant_panel/answer_markup.h"

#include <QTextBrowser>

#include <functional>

namespace lumaret {

struct AppColors;

// The text of one citation chip: " date time " when the cited map has the message and its date
// parses, " #n " otherwise; active when the map has the message (clicking it opens it).
struct CitationChip {
    QString text;
    bool active = false;
};
CitationChip citationChip(const AnswerSpan &citation, const CitedMessages &cited);

// An assistant answer rendered from its markup: headings, list items with their markers,
// bold text, and a chip per cited message. The whole answer is one selectable text; a click on
// an active chip hands its number to the citation handler. Its height follows its width, so it
// sits in a column of a scrolling list. The text is laid out when the view is polished (and again
// on a change of theme), with the colours of the theme in effect where it sits. UI thread only.
class AnswerView final : public QTextBrowser {
public:
    using CitationHandler = std::function<void(int number)>;

    AnswerView(const QString &answer, const CitedMessages &cited, CitationHandler onCitation,
               QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void fitHeight();

    QList<AnswerBlock> _blocks;
    CitedMessages _cited;
    CitationHandler _onCitation;
};

}  // namespace lumaret
