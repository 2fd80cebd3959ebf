#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace lumaret {

// The frame of the home screen's pages: a vertically scrolling column, centred and at most 820
// wide, padded 32 left and right, 44 at the top and 32 at the bottom, that holds a header, a gap
// of 24 and the page's children, each as wide as the column.
class PageScaffold final : public QScrollArea {
public:
    static constexpr int kMaxWidth = 820;
    // The name by which the application's style sheet makes the page transparent.
    static constexpr char kObjectName[] = "pageScaffold";

    PageScaffold(QWidget *header, QWidget *parent = nullptr);
    // Appends a child (or a gap).
    void addChild(QWidget *child);
    void addGap(int height);

private:
    QVBoxLayout *_column;
};

}  // namespace lumaret
