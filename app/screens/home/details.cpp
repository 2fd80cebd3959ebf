/*
 * Builds the dialog that shows what a phone reports about itself. The constructor lays out the
 * header and a body slot holding a spinner, then queues the load. When the answer arrives, one of
 * showDetails, showToolProblem and showError builds a new body and hands it to replaceBody, which
 * puts it in the place of the old one. A table of sections sets the order, title and icon of the
 * cards, and its keys select the rows that fill them.
 */
#include "details.h"

#include "l10n/app_localizations.h"
#include "services/device/device_details.h"
#include "theme.h"
#include "widgets/overlays/dialog_parts.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/failure_text.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaret {

namespace {

// How a section is presented. The title is a pointer to a member function, so its text is looked
// up in the current language when the card is built, not when this table is initialised.
struct SectionLook {
    const char *key;
    QString (AppLocalizations::*title)() const;
    Glyph glyph;
    QRgb color;
};

// The order here is the order of the cards. The keys are also compared in rowsOf and section, so a
// key must be changed in all of these places together.
const SectionLook kSections[] = {
    {"battery", &AppLocalizations::detailsBattery, Glyph::Smartphone, 0xFF34C759},
    {"storage", &AppLocalizations::detailsStorage, Glyph::Folder, 0xFF8E8E93},
    {"hardware", &AppLocalizations::detailsHardware, Glyph::Info, 0xFF5856D6},
    {"system", &AppLocalizations::detailsSystem, Glyph::Refresh, 0xFF8E8E93},
};

const DetailRows &rowsOf(const DeviceDetailSections &d, const QString &key)
{
    if (key == u"battery")
        return d.battery;
    if (key == u"storage")
        return d.storage;
    if (key == u"hardware")
        return d.hardware;
    // Any key not named above lands here, so a section added to kSections without its own branch
    // would show the system rows.
    return d.system;
}

// The sections, as tall as they are up to the dialog's limit, then scrolling. Its smallest
// height is low: in a short window the dialog is given less than it asks for, and the list must
// shrink to what is shown so that its last rows can be scrolled to.
class DetailsScroll final : public QScrollArea {
public:
    static constexpr int kMaxHeight = 540;
    static constexpr int kMinHeight = 120;

    QSize sizeHint() const override
    {
        // There is no content until setWidget is called; the height then counts as 0.
        const QWidget *content = widget();
        const int height = content ? content->sizeHint().height() : 0;
        return QSize(QScrollArea::sizeHint().width(), std::min(height, kMaxHeight));
    }
    QSize minimumSizeHint() const override
    {
        // Follows the content when it is short: content 900 high gives a hint of 540 and a minimum
        // of 120, while content 80 high gives 80 for both.
        const QSize hint = sizeHint();
        return QSize(hint.width(), std::min(hint.height(), kMinHeight));
    }
};

// Makes the top row and hands the subtitle back through subtitleOut, so that the dialog can colour
// it in applyColors.
QWidget *header(const QString &name, QWidget *dialog, QLabel **subtitleOut)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(20, 18, 14, 14);
    layout->setSpacing(12);
    layout->addWidget(new PhoneGlyph(40, true));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = makeDialogTitle(name);
    QLabel *subtitle = makeLabel(l10n::tr().detailsSubtitle(), uiFont(12.5));
    *subtitleOut = subtitle;
    titles->addWidget(title);
    titles->addWidget(subtitle);
    layout->addLayout(titles, 1);
    auto *close = new GlyphButton(Glyph::Close, 18);
    close->setToolTip(l10n::tr().detailsClose());
    close->setObjectName(QStringLiteral("detailsClose"));
    QObject::connect(close, &GlyphButton::clicked, dialog, [dialog] {
        // The route is looked up at the click, because the dialog is built before it is opened in
        // a host. Without a route the click does nothing.
        if (ModalRoute *route = ModalRoute::of(dialog))
            route->close();
    });
    layout->addWidget(close, 0, Qt::AlignTop);
    return row;
}

}  // namespace

// Drops the percent sign first and trims after, so the space in "20 %" goes too and 20 is left.
// Empty text, words or a fraction such as "85.5 %" fail the conversion and give nullopt.
std::optional<int> DeviceDetailsDialog::parseLevel(const QString &text)
{
    bool ok = false;
    const int n = QString(text).remove(u'%').trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

DeviceDetailsDialog::DeviceDetailsDialog(const QString &udid, const QString &name,
                                         const Loader &load, QWidget *parent)
    : ThemedWidget(parent)
{
    setFixedWidth(500);
    setMaximumHeight(640);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header(name, this, &_subtitle));
    column->addWidget(new Divider);
    _bodySlot = new QVBoxLayout;
    _bodySlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_bodySlot, 1);
    auto *spinner = new QProgressBar;
    // An empty range makes the progress bar a busy indicator, as the load reports no progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 4);
    auto *box = new QWidget;
    box->setFixedHeight(140);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(spinner, 0, Qt::AlignCenter);
    replaceBody(box);
    // Asked once the dialog sits in its window (whose theme colours the result); the
    // continuation runs only while this dialog exists, so a late answer is dropped.
    QMetaObject::invokeMethod(this, [this, load, udid] {
        // The continuation takes the future rather than its value, so a failed load arrives here
        // too: result() rethrows the failure into the catch below.
        load(udid).then(this, [this](QFuture<DeviceDetailSections> answer) {
            try {
                showDetails(answer.result());
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                // A failure that toolProblemText recognises gets its own title and text; anything
                // else falls back to the general error sentence.
                if (const auto tool = toolProblemText(failure))
                    showToolProblem(*tool);
                else
                    showError(failureText(failure));
            }
        });
    }, Qt::QueuedConnection);
}

void DeviceDetailsDialog::applyColors(const AppColors &c)
{
    setLabelColor(_subtitle, c.textSecondary);
}

// Keeps one body in the slot. Deleting the old widget also takes it out of the layout, and
// deleting null is harmless on the first call. The old body dies at once, so this must not be
// called from one of its own signals.
void DeviceDetailsDialog::replaceBody(QWidget *body)
{
    delete _body;
    _body = body;
    _bodySlot->addWidget(body);
}

void DeviceDetailsDialog::showError(const QString &text)
{
    _shown = Shown::Error;
    QLabel *label = makeLabel(QString(), uiFont(13));
    setWrappedText(label, l10n::tr().detailsError(text), 1.4);
    setLabelColor(label, colors().danger);
    label->setContentsMargins(20, 18, 20, 20);
    replaceBody(label);
}

// Counts as Shown::Error just like showError; the object names set below tell this body from the
// plain error.
void DeviceDetailsDialog::showToolProblem(const ToolProblemText &problem)
{
    _shown = Shown::Error;
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(6);
    QLabel *title = makeLabel(problem.title, uiFont(14, 600));
    title->setObjectName(QStringLiteral("toolProblemTitle"));
    title->setWordWrap(true);
    QLabel *text = makeLabel(QString(), uiFont(13));
    text->setObjectName(QStringLiteral("toolProblemText"));
    setWrappedText(text, problem.text, 1.4);
    // The command can be selected and copied from the text.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLabelColor(text, colors().danger);
    column->addWidget(title);
    column->addWidget(text);
    replaceBody(box);
}

// Skips sections without rows. If none has rows, a notice takes their place and the state becomes
// Empty instead of Details.
void DeviceDetailsDialog::showDetails(const DeviceDetailSections &details)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);
    bool any = false;
    for (const SectionLook &look : kSections) {
        const DetailRows &rows = rowsOf(details, QString::fromLatin1(look.key));
        if (!rows.isEmpty()) {
            any = true;
            column->addWidget(section(QString::fromLatin1(look.key), rows));
        }
    }
    if (!any)
        column->insertWidget(0, new Notice(Glyph::Info, l10n::tr().detailsNoInfo(), false));
    // Takes up spare height, so that the cards stay at the top when the scroll area is taller than
    // they are.
    column->addStretch(1);
    _shown = any ? Shown::Details : Shown::Empty;
    auto *scroll = new DetailsScroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport; with the horizontal bar off, anything
    // wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The dialog's own card shows through, down to its rounded bottom corners.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the content's background filling on.
    content->setAutoFillBackground(false);
    replaceBody(scroll);
}

// Builds one titled card. The key must be one from kSections, since the look found for it is used
// without a check; showDetails passes keys from that table.
QWidget *DeviceDetailsDialog::section(const QString &key, const DetailRows &rows)
{
    const SectionLook *look = nullptr;
    for (const SectionLook &l : kSections) {
        if (key == QLatin1String(l.key))
            look = &l;
    }
    auto *part = new QWidget;
    auto *column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new IconTile(look->glyph, QColor::fromRgba(look->color), 22));
    titleRow->addWidget(makeLabel((l10n::tr().*(look->title))(), uiFont(13, 600)), 1);
    column->addLayout(titleRow);
    auto *card = new QWidget;
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    if (key == u"battery") {
        // The gauge sits above the rows and is left out when no level can be read. The level's own
        // row is still listed below it.
        if (QWidget *gauge = batteryGauge(rows))
            cardColumn->addWidget(gauge);
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The last argument is true for the final row alone: with 3 rows, that is at i = 2.
        cardColumn->addWidget(new KeyValueRow(deviceFieldLabel(rows[i].first), rows[i].second,
                                              i + 1 == rows.size()));
    }
    column->addWidget(new Panel(card, QMargins(14, 6, 14, 6)));
    return part;
}

// Finds the first row with the level's label, compared as the phone data delivers it and not as
// deviceFieldLabel displays it, so the match does not depend on the interface language. A missing
// row leaves the text empty, which parses to no level and gives no gauge.
QWidget *DeviceDetailsDialog::batteryGauge(const DetailRows &rows)
{
    QString level;
    for (const auto &[label, value] : rows) {
        if (label == u"Niveau") {
            level = value;
            break;
        }
    }
    _batteryLevel = parseLevel(level);
    if (!_batteryLevel)
        return nullptr;
    const int n = *_batteryLevel;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(10);
    // The limit itself counts as low: 20 is shown in the danger colour, 21 in the success colour.
    const QColor color = n > 20 ? colors().success : colors().danger;
    // Dividing by 100.0 keeps the fraction, so 85 fills 0.85 of the meter; an integer division
    // would give 0 for any level from 0 to 99.
    auto *meter = new Meter(n / 100.0, color, 8);
    meter->setObjectName(QStringLiteral("batteryMeter"));
    layout->addWidget(meter, 1);
    layout->addWidget(makeLabel(l10n::tr().detailsBatteryPercent(n), uiFont(13, 700)));
    return row;
}

void showDeviceDetails(QWidget *anchor, const QString &udid, const QString &name,
                       const DeviceDetailsDialog::Loader &load)
{
    // Without a host around the anchor no dialog is made, and so nothing is loaded.
    if (ModalHost *host = ModalHost::of(anchor))
        host->open(new DeviceDetailsDialog(udid, name, load), ModalOptions{}, {});
}

}  // namespace lumaret
