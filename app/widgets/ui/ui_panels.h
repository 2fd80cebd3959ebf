#pragma once

#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_glyphs.h"

#include <QList>
#include <QMargins>

#include <optional>

class QLabel;

namespace lumaret {

// A card around one child: card colour, a fine border, corner radius 12 and a soft shadow.
// The shadow is painted inside the widget, in a margin of kShadowReach around the card.
class Panel final : public ThemedWidget {
public:
    static constexpr QMargins kShadowReach{2, 1, 2, 4};
    Panel(QWidget *child, QMargins padding, QWidget *parent = nullptr);
    QWidget *child() const { return _child; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_child;
};

// A page's title row: title and optional subtitle on the left, then the actions in order.
class PageHeader final : public ThemedWidget {
public:
    // What a subtitle wider than the header does: wrap onto more lines, or stay on one line cut
    // with an ellipsis (a folder path, which has nowhere to wrap).
    enum class SubtitleFit { Wrap, Elide };

    PageHeader(const QString &title, const std::optional<QString> &subtitle,
               const QList<QWidget *> &actions, QWidget *parent = nullptr,
               SubtitleFit fit = SubtitleFit::Wrap);
    // Only for a header made with a subtitle.
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;

protected:
    void applyColors(const AppColors &c) override;

private:
    QLabel *_title;
    QLabel *_subtitle = nullptr;
};

// A small upper-case heading above a group.
class SectionLabel final : public ThemedWidget {
public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);

protected:
    void applyColors(const AppColors &c) override;

private:
    QLabel *_label;
};

// A label and a selectable value, right-aligned, with a fine rule below unless last.
class KeyValueRow final : public ThemedWidget {
public:
    KeyValueRow(const QString &label, const QString &value, bool last, QWidget *parent = nullptr);

protected:
    void applyColors(const AppColors &c) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_label;
    QLabel *_value;
    bool _last;
};

// A centred column at most 360 wide: a visual, a title, an optional text and an optional action.
class EmptyState final : public ThemedWidget {
public:
    static constexpr int kMaxWidth = 360;
    EmptyState(QWidget *visual, const QString &title, const std::optional<QString> &text,
               QWidget *action, QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void applyColors(const AppColors &c) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_column;
    QLabel *_title;
    QLabel *_text = nullptr;
};

// An information or warning box: a glyph and a wrapped text on a tinted background.
class Notice final : public ThemedWidget {
public:
    Notice(Glyph icon, const QString &text, bool warning, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

protected:
    void applyColors(const AppColors &c) override;
    void paintEvent(QPaintEvent *event) override;

private:
    GlyphIcon *_icon;
    QLabel *_text;
    QString _plain;
    bool _warning;
};

// A rule 0.5 thick in the border colour, in a space 1 high (or, upright, 1 wide).
class Divider final : public ThemedWidget {
public:
    explicit Divider(QWidget *parent = nullptr) : Divider(Qt::Horizontal, parent) {}
    explicit Divider(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation _orientation;
};

}  // namespace lumaret
