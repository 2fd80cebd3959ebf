/*
 * Builds the header row once; afterwards only visibility, enablement, text, tooltips and colours
 * of its widgets change. Three inputs act on the same widgets independently: setState decides what
 * is shown and enabled, resizeEvent switches between labelled and icon-only buttons, and
 * applyColors draws icons and tints. The buttons come from action(), which stores each label and
 * icon number as a dynamic property, because applyCompact and applyColors read them back later.
 * Clicks leave as signals, so no export starts here.
 */
#include "report_header.h"

#include "l10n/app_localizations.h"
#include "screens/report/report_visuals.h"
#include "widgets/ui/ui_controls.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumaret {

ReportHeader::ReportHeader(const QString &deviceName, QWidget *parent) : ThemedWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 16, 10);
    row->setSpacing(8);
    _back = new QToolButton;
    _back->setObjectName(QStringLiteral("reportBack"));
    _back->setAutoRaise(true);
    _back->setIconSize(QSize(20, 20));
    _back->setToolTip(l10n::tr().reportBackTooltip());
    _back->setCursor(Qt::PointingHandCursor);
    connect(_back, &QToolButton::clicked, this, &ReportHeader::back);
    row->addWidget(_back);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    _title = new ElidedLabel(deviceName);
    _title->setFont(uiFont(16, 700, -0.2));
    // One line whatever the language: a wrapped line would push the whole report down.
    _subtitle = new ElidedLabel(QString());
    _subtitle->setFont(uiFont(12));
    _subtitle->hide();
    titles->addWidget(_title);
    titles->addWidget(_subtitle);
    // The stretch gives the titles all the spare width, so in a narrow window they are what gets
    // elided while the buttons keep their size.
    row->addLayout(titles, 1);

    const AppLocalizations &t = l10n::tr();
    _assistant = action(t.reportAskAi(), int(ReportIcon::Stars), false);
    _evidence = action(t.evidenceButton(), int(ReportIcon::Checklist), false);
    _csv = action(QStringLiteral("CSV"), int(ReportIcon::Table), true);
    _pdf = action(QStringLiteral("PDF"), int(ReportIcon::Document), true);
    _media = action(t.reportMediaButton(), int(ReportIcon::Media), true);
    _mediaMenu = new QMenu(_media);
    _mediaMenu->addAction(t.reportMediaThisConvo(), this, [this] { Q_EMIT exportMedia(false); });
    _mediaMenu->addAction(t.reportMediaAllConvos(), this, [this] { Q_EMIT exportMedia(true); });
    // A button with a menu opens it by itself, so this one has no clicked connection below; its
    // two entries emit exportMedia with false for this conversation and true for all.
    _media->setMenu(_mediaMenu);
    _media->setObjectName(QStringLiteral("mediaMenuButton"));
    for (QPushButton *b : {_assistant, _evidence, _csv, _pdf, _media})
        row->addWidget(b);
    connect(_assistant, &QPushButton::clicked, this, &ReportHeader::askAi);
    connect(_evidence, &QPushButton::clicked, this, &ReportHeader::evidence);
    connect(_csv, &QPushButton::clicked, this, &ReportHeader::exportCsv);
    connect(_pdf, &QPushButton::clicked, this, &ReportHeader::exportPdf);
    // The default state has loaded false, which hides all five actions and the subtitle until the
    // owner passes a loaded state.
    setState(HeaderState{});
}

// The icon travels as an int so that a plain QVariant property can hold it; applyColors casts it
// back to ReportIcon.
QPushButton *ReportHeader::action(const QString &label, int icon, bool outlined)
{
    QPushButton *b = makeButton(label, outlined ? ButtonKind::Outlined : ButtonKind::Text);
    b->setProperty("reportIcon", icon);
    b->setProperty("label", label);
    b->setIconSize(QSize(16, 16));
    // The name is the mark applyColors looks for. The media button can take another name later
    // because it is outlined and does not carry this one.
    if (!outlined)
        b->setObjectName(QStringLiteral("tintedAction"));
    return b;
}

// Visibility and enablement are set apart: with loaded true, messaging false and exportEnabled
// false, CSV and PDF are visible but greyed and the other three actions are hidden.
void ReportHeader::setState(const HeaderState &state)
{
    _state = state;
    _subtitle->setText(state.subtitle);
    _subtitle->setToolTip(state.subtitle);
    _subtitle->setVisible(state.loaded && !state.subtitle.isEmpty());
    _assistant->setVisible(state.loaded && state.messaging);
    _evidence->setVisible(state.loaded && state.messaging);
    _media->setVisible(state.loaded && state.messaging);
    _csv->setVisible(state.loaded);
    _pdf->setVisible(state.loaded);
    _assistant->setEnabled(state.assistantEnabled);
    _csv->setEnabled(state.exportEnabled);
    _pdf->setEnabled(state.exportEnabled);
    _media->setEnabled(state.mediaEnabled);
}

// While compact the button text is empty, so the "label" property is the copy from which the full
// text is restored.
void ReportHeader::applyCompact()
{
    for (QPushButton *b : {_assistant, _evidence, _csv, _pdf, _media}) {
        const QString label = b->property("label").toString();
        b->setText(_compact ? QString() : label);
        b->setToolTip(_compact ? label : QString());
    }
}

void ReportHeader::resizeEvent(QResizeEvent *event)
{
    ThemedWidget::resizeEvent(event);
    // A width of 719 is compact and 720 is not. The buttons are touched only when the limit is
    // crossed, not on every step of a drag.
    const bool compact = event->size().width() < kCompactWidth;
    if (compact != _compact) {
        _compact = compact;
        applyCompact();
    }
}

void ReportHeader::applyColors(const AppColors &c)
{
    setLabelColor(_title, c.text);
    setLabelColor(_subtitle, c.textSecondary);
    _back->setIcon(reportQIcon(ReportIcon::Back, c.text, 20));
    for (QPushButton *b : {_assistant, _evidence, _csv, _pdf, _media}) {
        const bool tinted = b->objectName() == u"tintedAction";
        b->setIcon(reportQIcon(ReportIcon(b->property("reportIcon").toInt()),
                               tinted ? c.accent : c.text));
        if (tinted) {
            // Each numbered place is filled wherever it occurs, so the accent's red, green and
            // blue serve both the normal and the hover background: an accent of 10, 20, 30 gives
            // rgba(10, 20, 30, 0.12) and rgba(10, 20, 30, 0.2).
            b->setStyleSheet(QStringLiteral("QPushButton { background: rgba(%1, %2, %3, 0.12);"
                                            " color: %4; border: none; border-radius: 8px;"
                                            " padding: 6px 12px; }"
                                            "QPushButton:hover { background: rgba(%1, %2, %3, 0.2); }"
                                            "QPushButton:disabled { color: %5; }")
                                 .arg(c.accent.red())
                                 .arg(c.accent.green())
                                 .arg(c.accent.blue())
                                 .arg(c.accent.name(), c.textTertiary.name()));
        }
    }
}

}  // namespace lumaret
