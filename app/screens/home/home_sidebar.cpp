/*
 * Builds the home screen's left column and shows in it a HomeState and a JobState, both taken by
 * const reference. HomeSidebar::refresh hands them to the device card, then sets the selected
 * page, the library badge and the progress panel. The labels start empty, so a refresh is needed
 * before they say anything about a phone or a job. Clicks go the other way: navigation items,
 * picker and buttons emit signals, and the new selection or page appears here when the next
 * refresh brings it.
 */
#include "home_sidebar.h"

#include "l10n/app_localizations.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

namespace lumaret {

namespace {

constexpr int kNavHeight = 36;
constexpr int kBadgeHeight = 18;
// The glyph is painted from x = 11 and is 18 wide, so it ends at 29 and the label starts 9 pixels
// after it.
constexpr qreal kLabelLeft = 38;
constexpr qreal kNavRightPad = 8;
const QString kVersionFooter = QStringLiteral("Lumaret 1.9.2");

QString storageText(const StorageInfo &storage)
{
    return l10n::tr().homeStorageUsed(fmtGb(storage.used), fmtGb(storage.total));
}

// The whole entry for the open list. refreshPicker also compares these strings with the box's
// items to see whether the list is out of date.
QString pickerEntry(const DeviceSummary &device)
{
    return device.name + QStringLiteral(" · iOS ") + device.ios;
}

// Name and version are stored apart from the item's text, so that paintEvent can shorten the name
// alone.
constexpr int kPickerNameRole = Qt::UserRole + 1;
constexpr int kPickerIosRole = Qt::UserRole + 2;

// The phone chooser. Closed, it shows the chosen phone through pickerText, where the style would
// cut the entry at the box's edge without a sign; its list keeps the entries whole.
class DevicePicker final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // Draws the frame and arrow first, then the label with a replaced currentText. The items
    // themselves are not touched, so the open list still has the full entries.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // The room the style leaves for text once its frame and arrow are taken off.
        const int width =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
                .width();
        // With nothing chosen the item data is empty, and pickerText would return a bare " · iOS
        // ".
        if (currentIndex() >= 0) {
            const PickerText shown = pickerText(currentData(kPickerNameRole).toString(),
                                                currentData(kPickerIosRole).toString(),
                                                fontMetrics(), width - 2);
            // The name is isolated at layout only, so that a right-to-left name keeps its "…" at
            // its own end and the version stays after it.
            option.currentText = QChar(0x2068) + shown.name + QChar(0x2069) + shown.rest;
        }
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

}  // namespace

// Tries three forms in turn. Say the version part is 50 wide and the name 80: at width 140 both
// fit whole; at 100 the name is cut to the remaining 50; at 55 only 5 are left, too few for a
// letter and "…", so the joined entry is cut instead.
PickerText pickerText(const QString &name, const QString &ios, const QFontMetrics &fm, int width)
{
    const QString rest = QStringLiteral(" · iOS ") + ios;
    if (fm.horizontalAdvance(name + rest) <= width)
        return {name, rest};
    // Negative when the version part alone is wider than the box; the test below then fails and
    // the whole entry is cut.
    const int room = width - fm.horizontalAdvance(rest);
    const QString ellipsis(QChar(0x2026));
    // At least a letter of the name before its "…", or the name is not worth keeping room for.
    if (!name.isEmpty() && room >= fm.horizontalAdvance(name.left(1) + ellipsis))
        return {fm.elidedText(name, Qt::ElideRight, room), rest};
    // The cut entry goes out as the name with an empty rest, so joining the two parts still gives
    // exactly the text to show.
    return {fm.elidedText(name + rest, Qt::ElideRight, width), QString()};
}

// Tab reaches the item but a click does not focus it. The label is painted by hand, so it is also
// set as the accessible name for screen readers.
NavItem::NavItem(Glyph glyph, const QString &label, QWidget *parent)
    : ThemedWidget(parent), _glyph(glyph), _label(label)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
}

// Called for each item on every sidebar refresh, so it repaints only when the value really
// changes.
void NavItem::setSelected(bool selected)
{
    if (selected != _selected) {
        _selected = selected;
        update();
    }
}

void NavItem::setBadge(int count)
{
    if (count != _badge) {
        _badge = count;
        update();
    }
}

// The vertical policy is Fixed, which makes this height binding; the width is only a wish, since
// the item expands to its column.
QSize NavItem::sizeHint() const
{
    return {200, kNavHeight};
}

void NavItem::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Selection wins over hover: a selected item under the pointer keeps the card colour.
    if (_selected || _hovered) {
        painter.setBrush(_selected ? c.card : c.hover);
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
    const QColor glyphColor = _selected ? QColor::fromRgba(fixed_colors::kPrimary) : c.textSecondary;
    paintGlyph(painter, _glyph, QRectF(11, (height() - 18) / 2.0, 18, 18), glyphColor);
    const QRectF textBox = labelBox();
    if (_badge != 0) {
        const QString text = QString::number(_badge);
        painter.setFont(uiFont(11, 600));
        // The pill is still filled without an outline, because the pen stays off until the count's
        // own text is drawn.
        const QRectF pill(width() - kNavRightPad - badgeWidth(), (height() - kBadgeHeight) / 2.0,
                          badgeWidth(), kBadgeHeight);
        painter.setBrush(c.fill);
        painter.drawRoundedRect(pill, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
        painter.setPen(c.textSecondary);
        painter.drawText(pill, Qt::AlignCenter, text);
    }
    // One size for every item in every language; the ellipsis is only a safety net.
    painter.setFont(uiFont(kLabelSize, _selected ? 600 : 500));
    painter.setPen(_selected ? c.text : c.textSecondary);
    // The metrics come from the painter, so the label's font must be set before this line; the
    // badge may have left its smaller font there.
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(_label, Qt::ElideRight, int(textBox.width())));
}

// Must measure with the font that paintEvent uses for the count. Text 5 wide gives 18, the
// minimum, which makes the pill a circle; text 14 wide gives 26.
qreal NavItem::badgeWidth() const
{
    if (_badge == 0)
        return 0;
    const qreal text = QFontMetricsF(uiFont(11, 600)).horizontalAdvance(QString::number(_badge));
    return std::max<qreal>(kBadgeHeight, text + 12);
}

// Shared by painting and labelFits, so both agree on the room. In an item 224 wide the label gets
// 216 - 38 = 178 without a badge; an 18-wide badge and its gap of 6 reduce that to 154.
QRectF NavItem::labelBox() const
{
    const qreal right = width() - kNavRightPad - (_badge != 0 ? badgeWidth() + 6 : 0);
    return {kLabelLeft, 0, right - kLabelLeft, qreal(height())};
}

// Depends on the current width and badge, so the answer holds only once the item is laid out and
// the badge is set.
bool NavItem::labelFits() const
{
    // Measured in the selected weight, the wider one.
    return QFontMetricsF(uiFont(kLabelSize, 600)).horizontalAdvance(_label) <= labelBox().width();
}

void NavItem::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    ThemedWidget::enterEvent(event);
}

void NavItem::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    ThemedWidget::leaveEvent(event);
}

// Dragging off the item before letting go cancels the click.
void NavItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void NavItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return)
        Q_EMIT clicked();
    else
        ThemedWidget::keyPressEvent(event);
}

// Only creates the widgets and wires the signals; refresh supplies the texts and decides which
// parts are visible.
DeviceCard::DeviceCard(QWidget *parent) : ThemedWidget(parent)
{
    auto *column = makeColumn(this, 10);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    _phone = new PhoneGlyph(46, false);
    top->addWidget(_phone, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    _name = new ElidedLabel(QString());
    _name->setFont(uiFont(14, 600));
    // Two lines at most, and always two lines' room: a long problem title does not grow the card
    // and push the navigation down.
    _detail = new ClampedLabel(2);
    _detail->setFont(uiFont(12));
    _dot = new StatusDot(false, false, QString());
    text->addWidget(_name);
    text->addWidget(_detail);
    text->addSpacing(3);
    text->addWidget(_dot);
    top->addLayout(text, 1);
    column->addLayout(top);
    _meter = new Meter(0, std::nullopt, 5);
    _storage = makeLabel(QString(), uiFont(11.5));
    column->addWidget(_meter);
    column->addWidget(_storage);
    _picker = new DevicePicker;
    column->addWidget(_picker);
    _details = makeButton(l10n::tr().homeDeviceDetails(), ButtonKind::Text);
    column->addWidget(_details);
    connect(_details, &QPushButton::clicked, this, &DeviceCard::detailsClicked);
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex, so a refresh
    // cannot report its own selection back as a new one. The index is looked up in _pickerUdids,
    // which must keep the order of the items.
    connect(_picker, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < _pickerUdids.size())
            Q_EMIT deviceChosen(_pickerUdids.at(index));
    });
}

QString DeviceCard::title() const
{
    return _name->text();
}

QString DeviceCard::subtitle() const
{
    return _detail->text();
}

// Shows one of three cases: a selected phone, the last scan's problem, or waiting for a phone to
// be plugged in.
void DeviceCard::refresh(const HomeState &state, const JobState &job)
{
    const AppLocalizations &t = l10n::tr();
    const DeviceSummary *device = state.currentDevice();
    // A scan problem counts only while no phone is selected; with one, the card shows the phone as
    // connected.
    const bool warn = !device && state.lastScan && state.lastScan->problemTitle;
    _phone->setLit(device != nullptr);
    _name->setText(device ? device->name : t.homeNoDevice());
    if (device)
        _detail->setText(QStringLiteral("iOS ") + device->ios);
    else
        _detail->setText(warn ? *state.lastScan->problemTitle : t.homePlugInUsb());
    _dot->set(device != nullptr, warn,
              device ? t.homeDeviceConnected()
                     : (warn ? t.homeDeviceActionRequired() : t.homeDeviceWaiting()));
    // A total of 0 hides the meter and also keeps the division below from dividing by zero.
    const bool meter = device && device->storage && device->storage->total > 0;
    _meter->setVisible(meter);
    _storage->setVisible(meter);
    if (meter) {
        // Divided as doubles to keep the fraction: 64 used of 256 gives 0.25.
        _meter->setValue(double(device->storage->used) / double(device->storage->total));
        _storage->setText(storageText(*device->storage));
    }
    refreshPicker(state, job);
    _details->setVisible(device != nullptr);
}

// Rebuilds the list only when it differs from the devices, then sets the selection in either case.
void DeviceCard::refreshPicker(const HomeState &state, const JobState &job)
{
    _picker->setVisible(state.devices.size() >= 2);
    // The phone cannot be switched from here while a job runs.
    _picker->setEnabled(!job.busy);
    QStringList udids;
    QStringList entries;
    for (const DeviceSummary &device : state.devices) {
        udids << device.udid;
        entries << pickerEntry(device);
    }
    // Read back from the box, so a phone that was renamed or updated under the same udid also
    // triggers a rebuild.
    QStringList shown;
    for (int i = 0; i < _picker->count(); ++i)
        shown << _picker->itemText(i);
    if (udids != _pickerUdids || entries != shown) {
        // Clearing and refilling moves the current index, since the first item added becomes
        // current; the signals of those passing states are held back.
        const QSignalBlocker quiet(_picker);
        _picker->clear();
        for (const DeviceSummary &device : state.devices) {
            _picker->addItem(pickerEntry(device));
            _picker->setItemData(_picker->count() - 1, device.name, kPickerNameRole);
            _picker->setItemData(_picker->count() - 1, device.ios, kPickerIosRole);
        }
        _pickerUdids = udids;
    }
    const QSignalBlocker quiet(_picker);
    // indexOf returns -1 for a udid that is no longer listed, which leaves the box without a
    // choice, just as having no selection does.
    _picker->setCurrentIndex(state.selectedUdid ? udids.indexOf(*state.selectedUdid) : -1);
}

void DeviceCard::applyColors(const AppColors &c)
{
    setLabelColor(_name, c.text);
    setLabelColor(_detail, c.textSecondary);
    setLabelColor(_storage, c.textSecondary);
}

HomeSidebar::HomeSidebar(QWidget *parent) : ThemedWidget(parent)
{
    const AppLocalizations &t = l10n::tr();
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 46, 14, 18);
    column->setSpacing(0);
    column->addWidget(makeLogoRow());
    column->addSpacing(18);
    _device = new DeviceCard;
    column->addWidget(new Panel(_device, QMargins(14, 14, 14, 10)));
    column->addSpacing(18);
    // The order must match HomePage: position i is cast to the page that a click announces, and
    // navItem uses the page as an index. Library is 1, so it has to stay second.
    const QList<std::pair<Glyph, QString>> items = {{Glyph::Download, t.homeNavBackup()},
                                                    {Glyph::Forum, t.homeNavLibrary()},
                                                    {Glyph::Settings, t.homeNavSettings()}};
    for (int i = 0; i < items.size(); ++i) {
        auto *item = new NavItem(items[i].first, items[i].second);
        connect(item, &NavItem::clicked, this, [this, i] { Q_EMIT pageClicked(HomePage(i)); });
        _nav << item;
        column->addWidget(item);
        column->addSpacing(2);
    }
    // Takes up the spare height, which keeps the progress panel and the version at the bottom.
    column->addStretch(1);
    column->addWidget(makeProgressPanel());
    column->addSpacing(14);
    _footer = makeLabel(kVersionFooter, uiFont(11.5));
    column->addWidget(_footer);
}

QWidget *HomeSidebar::makeLogoRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new LogoMark(30, 8));
    _productName = makeLabel(QStringLiteral("Lumaret"), uiFont(16, 700, -0.2));
    layout->addWidget(_productName, 1);
    return row;
}

// Fills the progress members that refresh writes to without a null check, so the constructor has
// to call it before any refresh.
QWidget *HomeSidebar::makeProgressPanel()
{
    auto *content = new QWidget;
    auto *column = makeColumn(content, 8);
    _progressTitle = makeLabel(QString(), uiFont(12.5, 600));
    _progressMeter = new Meter(0, std::nullopt, 6);
    _progressPercent = makeLabel(QString(), uiFont(11.5));
    // The job shows here on every page: so does the way to stop it.
    _progressCancel = makeButton(l10n::tr().commonCancel(), ButtonKind::Text);
    connect(_progressCancel, &QPushButton::clicked, this, &HomeSidebar::cancelClicked);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    bottom->addWidget(_progressPercent, 1, Qt::AlignVCenter);
    bottom->addWidget(_progressCancel, 0, Qt::AlignVCenter);
    column->addWidget(_progressTitle);
    column->addWidget(_progressMeter);
    column->addLayout(bottom);
    _progress = new Panel(content, QMargins(14, 12, 14, 12));
    return _progress;
}

void HomeSidebar::refresh(const HomeState &state, const JobState &job)
{
    const AppLocalizations &t = l10n::tr();
    _device->refresh(state, job);
    for (int i = 0; i < _nav.size(); ++i)
        _nav[i]->setSelected(HomePage(i) == state.page);
    // Counts every listed backup, of any phone and unfinished ones too; an empty library shows no
    // badge.
    navItem(HomePage::Library)->setBadge(static_cast<int>(state.backups.size()));
    // The panel is only hidden when idle; its title and percentage are still updated below.
    _progress->setVisible(job.busy);
    _progressTitle->setText(job.restoring ? t.homeProgressRestore() : t.homeProgressBackup());
    // The meter takes a fraction: 45 percent becomes 0.45.
    _progressMeter->setValue(job.pct / 100.0);
    _progressPercent->setText(t.homePercent(job.pct));
}

void HomeSidebar::applyColors(const AppColors &c)
{
    setLabelColor(_productName, c.text);
    setLabelColor(_footer, c.textTertiary);
    setLabelColor(_progressTitle, c.text);
    setLabelColor(_progressPercent, c.textSecondary);
}

void HomeSidebar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), colors().sidebar);
}

}  // namespace lumaret
