#pragma once

#include "services/assistant/cited_message.h"
#include "widgets/ui/ui_base.h"

#include <QDateTime>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace lumaret {

class ModalRoute;

// One cited message as a chat bubble: the user's own messages ("envoyé") on the right on the
// accent colour, the others on the left on the incoming colour; its date and time above its
// selectable text; the highlighted one framed in the warning colour. At most 420 wide.
class CitedBubble final : public ThemedWidget {
public:
    CitedBubble(const CitedMessage &message, bool highlight, QWidget *parent = nullptr);
    bool sent() const { return _sent; }
    bool highlighted() const { return _highlight; }
    // As wide as its longest line, at most 420; narrower rows wrap it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void applyColors(const AppColors &c) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool _sent;
    bool _highlight;
    int _naturalWidth = 0;  // date and text unwrapped, margins included
    QLabel *_date;
    QLabel *_text;
};

// The content of the citation dialog: message n between the cited neighbours that the map holds
// (n - 2 to n + 2, oldest first), and the way back to that day of the conversation.
class CitationDialog final : public ThemedWidget {
public:
    using DayHandler = std::function<void(const QDateTime &day)>;

    // `cited` must hold n.
    CitationDialog(const CitedMessages &cited, int n, DayHandler onDay, QWidget *parent = nullptr);

    // The day of message n, or nothing when its date does not parse (then no day button).
    const std::optional<QDateTime> &day() const { return _day; }
    QList<int> shownIds() const { return _ids; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;

private:
    QWidget *bubbles(const CitedMessages &cited, int n);
    QWidget *actions();
    void showDay();

    QList<int> _ids;
    QScrollArea *_scroll;
    QWidget *_list;
    std::optional<QDateTime> _day;
    DayHandler _onDay;
};

// Opens the citation dialog of message n over the window that holds `context` and returns at
// once; does nothing (nullptr) when `cited` has no message n or the window has no modal host.
// The day button closes every open dialog of the window, then calls onDay with the day; the
// close button closes this dialog only. UI thread only.
ModalRoute *showCitation(QWidget *context, const CitedMessages &cited, int n,
                         CitationDialog::DayHandler onDay);

}  // namespace lumaret
