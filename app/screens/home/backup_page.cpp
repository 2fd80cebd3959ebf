/*
 * Lays out the backup page and chooses between its two faces: the device block with the cards and
 * the category strip, or a block that asks for a phone or explains a problem. BackupPage::refresh
 * takes the home and job state, makes that choice and passes the state down to the cards, while
 * their clicks travel up as signals the page relays without acting on them. ProblemState is built
 * for one DeviceScan and replaced when a later scan would read differently. CategoryStrip places
 * its tiles by hand, so its height calculation and its resizing have to agree on columns and row
 * height.
 */
#include "backup_page.h"

#include "l10n/app_localizations.h"
#include "l10n/device_tool_hints.h"
#include "screens/home/backup_cards.h"
#include "screens/home/page_scaffold.h"
#include "widgets/ui/button_glyph.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumaret {

namespace {

constexpr int kMinTileHeight = 66;
constexpr int kPhoneSize = 92;
constexpr int kBadgeSize = 30;

// The key serves twice in CategoryCard, as the object name and as the argument that selects the
// CategoryTile, so it is an identifier and must not be translated.
struct Category {
    const char *key;
    QString title;
    QString description;
};

// Builds the list anew on each call, so the texts are those of the language set at that moment.
// The list's order is the order of the tiles in the strip.
QList<Category> categories()
{
    const AppLocalizations &t = l10n::tr();
    return {{"sms", t.homeCatMessages(), t.homeCatMessagesDesc()},
            {"whatsapp", QStringLiteral("WhatsApp"), t.homeCatWhatsappDesc()},
            {"calls", t.homeCatCalls(), t.homeCatCallsDesc()},
            {"contacts", t.homeCatContacts(), t.homeCatContactsDesc()},
            {"notes", t.homeCatNotes(), t.homeCatNotesDesc()},
            {"calendar", t.homeCatCalendar(), t.homeCatCalendarDesc()},
            {"safari", QStringLiteral("Safari"), t.homeCatSafariDesc()},
            {"photos", t.homeCatPhotos(), t.homeCatPhotosDesc()}};
}

// One category: its tile, its title and what a backup lets the user read there.
class CategoryCard final : public ThemedWidget {
public:
    explicit CategoryCard(const Category &category, QWidget *parent = nullptr)
        : ThemedWidget(parent)
    {
        setObjectName(QString::fromLatin1(category.key));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 11, 12, 11);
        row->setSpacing(11);
        row->addWidget(new CategoryTile(QString::fromLatin1(category.key), 28), 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        _title = makeLabel(category.title, uiFont(13, 600));
        _description = makeLabel(category.description, uiFont(11.5));
        // Wrapping makes the card's height depend on its width, which is what
        // CategoryStrip::rowHeight measures through the layout.
        _description->setWordWrap(true);
        text->addWidget(_title);
        text->addWidget(_description);
        // Cards in a row share the height of the tallest, and the stretch takes up the spare room
        // below a shorter text so that it stays at the top.
        text->addStretch(1);
        row->addLayout(text, 1);
    }

protected:
    void applyColors(const AppColors &c) override
    {
        setLabelColor(_title, c.text);
        setLabelColor(_description, c.textSecondary);
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppColors &c = colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(c.border, 0.8));
        painter.setBrush(c.card);
        // A pen is centred on its path, so the 0.8 wide border is drawn 0.4 inside the edge;
        // otherwise its outer half would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), 10, 10);
    }

private:
    QLabel *_title;
    QLabel *_description;
};

// An unlit phone with an orange error badge on its lower right corner.
class ProblemPhone final : public ThemedWidget {
public:
    // Places its two children without a layout. The badge is created after the phone and so is
    // stacked above it, and the fixed size leaves room for it to stick out 15 to the right and 4
    // below the phone.
    explicit ProblemPhone(QWidget *parent = nullptr) : ThemedWidget(parent)
    {
        auto *phone = new PhoneGlyph(kPhoneSize, false, this);
        phone->move(0, 0);
        const QSize phoneSize = phone->sizeHint();
        setFixedSize(phoneSize.width() + kBadgeSize / 2, phoneSize.height() + 4);
        _badge = new QWidget(this);
        // The badge is 32 square, 2 more than its glyph, and its right and bottom edges meet those
        // of the widget: it starts at width minus 32 and is 32 wide.
        _badge->setGeometry(width() - kBadgeSize - 2, height() - kBadgeSize - 2, kBadgeSize + 2,
                            kBadgeSize + 2);
        _badge->installEventFilter(this);
    }

protected:
    // Paints the badge from here, which spares it a class of its own. Drawing it in this widget's
    // own paint event would not do, as child widgets are painted over their parent and the phone
    // would cover it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _badge && event->type() == QEvent::Paint) {
            QPainter painter(_badge);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            // A disc in the page's background colour goes under the 30 wide glyph, which is inset
            // by 1, leaving a thin ring that separates the badge from the phone.
            painter.setBrush(colors().background);
            painter.drawEllipse(QRectF(_badge->rect()));
            paintGlyph(painter, Glyph::Error, QRectF(1, 1, kBadgeSize, kBadgeSize),
                       QColor::fromRgba(fixed_colors::kWarningOrange));
            // Returning true ends the handling of the paint event, so the badge's own painting
            // does not run after this.
            return true;
        }
        return ThemedWidget::eventFilter(watched, event);
    }

private:
    QWidget *_badge;
};

// The box that shows the install command, in the fill colour with rounded corners. Painted rather
// than styled: a style sheet of its own made showing it slow.
class CommandBox final : public ThemedWidget {
public:
    explicit CommandBox(QWidget *parent = nullptr) : ThemedWidget(parent)
    {
        setObjectName(QStringLiteral("commandBox"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors().fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

CategoryStrip::CategoryStrip(QWidget *parent) : ThemedWidget(parent)
{
    for (const Category &category : categories())
        _tiles << new CategoryCard(category, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// The width left for tiles once Panel::kShadowReach is taken off both sides; resizeEvent adds the
// left part back to each x. It never goes below 1, so a very narrow strip does not lead to
// negative sizes here.
int CategoryStrip::innerWidth(int width)
{
    return std::max(1, width - Panel::kShadowReach.left() - Panel::kShadowReach.right());
}

// Finds how many tiles of kTileWidth fit. A row of n tiles has n - 1 gaps, so one gap is added to
// the width to make each tile count with its own gap before dividing. At least one column is kept,
// even if it is narrower than a tile should be.
int CategoryStrip::columnsFor(int width)
{
    return std::max(1, (innerWidth(width) + kGap) / (kTileWidth + kGap));
}

std::pair<int, int> CategoryStrip::columnSpan(int column, int columns, int inner)
{
    // Each column starts where its share of the row does, so the last one ends at the row's end
    // whatever the rounding.
    const auto start = [&](int c) { return (c * (inner + kGap) + columns / 2) / columns; };
    // The width runs to the next column's start, less the gap. With a gap of 10, say, an inner
    // width of 400 and 3 columns, the starts are 0, 137 and 273 and the widths 127, 126 and 127,
    // which with two gaps add up to 400 again.
    return {start(column), start(column + 1) - kGap - start(column)};
}

// Gives one height for all the rows: that of the tallest tile at this width, and at least
// kMinTileHeight. It asks each tile's layout, so every tile must have one, and the answer holds
// before the tiles are placed.
int CategoryStrip::rowHeight(int tileWidth) const
{
    int height = kMinTileHeight;
    for (QWidget *tile : _tiles)
        height = std::max(height, tile->layout()->totalHeightForWidth(tileWidth));
    return height;
}

int CategoryStrip::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    // Division rounded up, so a last row that is not full still counts: 8 tiles in 3 columns give
    // (8 + 2) / 3 = 3 rows.
    const int rows = (int(_tiles.size()) + columns - 1) / columns;
    // The narrowest column sets the tallest text.
    const int narrowest = (innerWidth(width) - (columns - 1) * kGap) / columns;
    return rows * rowHeight(narrowest) + (rows - 1) * kGap;
}

QSize CategoryStrip::sizeHint() const
{
    // Wide enough for exactly three columns: adding a gap to three tiles and two gaps gives three
    // times tile plus gap, which columnsFor divides back to 3.
    const int width = 3 * kTileWidth + 2 * kGap + Panel::kShadowReach.left() + Panel::kShadowReach.right();
    return {width, heightForWidth(width)};
}

QSize CategoryStrip::minimumSizeHint() const
{
    // The narrowest useful strip is a single column, and its height is then that of all the tiles
    // stacked.
    const int width = kTileWidth + Panel::kShadowReach.left() + Panel::kShadowReach.right();
    return {width, heightForWidth(width)};
}

void CategoryStrip::resizeEvent(QResizeEvent *event)
{
    ThemedWidget::resizeEvent(event);
    const int columns = columnsFor(width());
    const int inner = innerWidth(width());
    // The same narrowest width as in heightForWidth. If the two differed, the rows placed here
    // could be taller than the height that was asked for, and the last one would be cut off.
    const int height = rowHeight((inner - (columns - 1) * kGap) / columns);
    for (int i = 0; i < _tiles.size(); ++i) {
        // Tiles fill the rows from left to right: with 3 columns, tile 4 goes to column 1 of row
        // 1, both counted from 0.
        const auto [x, w] = columnSpan(i % columns, columns, inner);
        const int y = (i / columns) * (height + kGap);
        _tiles[i]->setGeometry(Panel::kShadowReach.left() + x, y, w, height);
    }
}

// Turns one scan into a picture, a title, a text and at most one group of buttons. The scan is
// kept for shows(), which later decides whether this widget still fits.
ProblemState::ProblemState(const DeviceScan &scan, QWidget *parent)
    : ThemedWidget(parent), _scan(scan)
{
    const AppLocalizations &t = l10n::tr();
    QWidget *action = nullptr;
    // A missing tool comes before a phone with a problem, because pairing is no use without the
    // tool. A scan with neither gets no buttons, and action stays null.
    if (scan.toolMissing)
        action = makeCommandAction();
    else if (scan.problemUdid)
        action = makePairAction(*scan.problemUdid);
    // A copy too old says which version was found and which is needed; told to install what is
    // there, its user would be left where they stand.
    const QString text = scan.toolMissing && !scan.toolTooOld ? t.homeMissingToolMac()
                                                                : scan.problemDetail.value_or(QString());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EmptyState(new ProblemPhone, scan.problemTitle.value_or(QString()),
                                     text, action));
}

// Builds the command in its box with a copy button below. Called only for a missing tool, so
// _command is unset in the other cases and applyColors has to check it.
QWidget *ProblemState::makeCommandAction()
{
    auto *action = new QWidget;
    auto *column = makeColumn(action, 14);
    _commandBox = new CommandBox;
    auto *box = new QHBoxLayout(_commandBox);
    box->setContentsMargins(14, 10, 14, 10);
    // The command stays on one line, as it is pasted into a terminal: its font shrinks until the
    // whole command fits the state's column, rather than being cut off.
    const QString command = installToolCommand();
    // The room is what the box's own margins leave of the column: kMaxWidth less 14 on each side.
    const qreal room = EmptyState::kMaxWidth - box->contentsMargins().left() -
                       box->contentsMargins().right();
    qreal size = 12.5;
    // Goes down in steps of 0.5 from 12.5 and stops at 9 even if the command is still too wide, so
    // the text keeps a readable size.
    while (size > 9 && QFontMetricsF(monoFont(size)).horizontalAdvance(command) > room)
        size -= 0.5;
    _command = makeLabel(command, monoFont(size));
    _command->setObjectName(QStringLiteral("command"));
    // Selectable text lets the user take the command by mouse or keyboard as well as with the
    // button.
    _command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->addWidget(_command);
    column->addWidget(_commandBox, 0, Qt::AlignHCenter);
    _copy = makeButton(l10n::tr().homeCopyCommand(), ButtonKind::Filled);
    ButtonGlyph::install(_copy, Glyph::Copy);
    column->addWidget(_copy, 0, Qt::AlignHCenter);
    connect(_copy, &QPushButton::clicked, this, &ProblemState::copyClicked);
    return action;
}

// Offers to pair the phone or to scan again. As with the command, the buttons exist only when this
// was called, which setPairing checks.
QWidget *ProblemState::makePairAction(const QString &udid)
{
    auto *action = new QWidget;
    auto *row = new QHBoxLayout(action);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    _pair = makeButton(l10n::tr().homePairButton(), ButtonKind::Filled);
    ButtonGlyph::install(_pair, Glyph::Link);
    _retry = makeButton(l10n::tr().homeRetry(), ButtonKind::Outlined);
    row->addWidget(_pair);
    row->addWidget(_retry);
    // The udid is captured by value: the parameter is a reference into the scan given to the
    // constructor, and the click comes long after that call has returned.
    connect(_pair, &QPushButton::clicked, this, [this, udid] { Q_EMIT pairClicked(udid); });
    connect(_retry, &QPushButton::clicked, this, &ProblemState::retryClicked);
    return action;
}

// Compares the five fields the constructor reads and no others, so a scan that differs elsewhere
// keeps the widget as it is. A field newly used for display has to be added here, or its changes
// would not reach the screen.
bool ProblemState::shows(const DeviceScan &scan) const
{
    return scan.problemTitle == _scan.problemTitle && scan.problemDetail == _scan.problemDetail &&
           scan.toolMissing == _scan.toolMissing && scan.toolTooOld == _scan.toolTooOld &&
           scan.problemUdid == _scan.problemUdid;
}

// Disables the pair button and spins its glyph, so a second pairing cannot be started from here
// during the first. The retry button stays enabled.
void ProblemState::setPairing(bool pairing)
{
    if (!_pair)
        return;
    _pair->setEnabled(!pairing);
    ButtonGlyph::of(_pair)->setSpinning(pairing);
}

void ProblemState::applyColors(const AppColors &c)
{
    if (_command)
        setLabelColor(_command, c.text);
}

// Builds both blocks but leaves the choice to refresh. The problem state is not created here, as
// it depends on a scan; refreshProblem adds it to the layout that also holds _plug.
BackupPage::BackupPage(QWidget *parent) : QWidget(parent)
{
    const AppLocalizations &t = l10n::tr();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scaffold = new PageScaffold(new PageHeader(t.homeBackupPageTitle(), t.homeBackupPageSubtitle(), {}));
    layout->addWidget(_scaffold);
    _scaffold->addChild(makeDeviceBlock());
    _noDeviceBlock = new QWidget;
    auto *column = new QVBoxLayout(_noDeviceBlock);
    column->setContentsMargins(0, 70, 0, 0);
    _plug = new EmptyState(new PhoneGlyph(kPhoneSize, false), t.homePlugTitle(), t.homePlugText(),
                           nullptr);
    column->addWidget(_plug);
    _scaffold->addChild(_noDeviceBlock);
}

QWidget *BackupPage::makeDeviceBlock()
{
    const AppLocalizations &t = l10n::tr();
    _deviceBlock = new QWidget;
    auto *column = makeColumn(_deviceBlock);
    _hero = new HeroCard;
    column->addWidget(new Panel(_hero, QMargins(22, 22, 22, 22)));
    column->addSpacing(22);
    column->addWidget(new SectionLabel(t.homeOptionsSection()));
    _options = new OptionsCard;
    column->addWidget(new Panel(_options, QMargins(18, 4, 18, 4)));
    column->addSpacing(22);
    column->addWidget(new SectionLabel(t.homeCategoriesSection()));
    _categories = new CategoryStrip;
    column->addWidget(_categories);
    // Signals are connected to signals, so the page's owner deals with BackupPage alone and need
    // not know the cards.
    connect(_hero, &HeroCard::startClicked, this, &BackupPage::startClicked);
    connect(_hero, &HeroCard::readClicked, this, &BackupPage::readClicked);
    connect(_hero, &HeroCard::cancelClicked, this, &BackupPage::cancelClicked);
    connect(_options, &OptionsCard::changeFolderClicked, this, &BackupPage::changeFolderClicked);
    connect(_options, &OptionsCard::encryptionOffClicked, this, &BackupPage::encryptionOffClicked);
    connect(_options, &OptionsCard::encryptToggled, this, &BackupPage::encryptToggled);
    connect(_options, &OptionsCard::passwordEdited, this, &BackupPage::passwordEdited);
    return _deviceBlock;
}

QString BackupPage::password() const
{
    return _options->password();
}

void BackupPage::refresh(const HomeState &state, const JobState &job)
{
    // A running job keeps the device block in view even when the phone has dropped out of the
    // state; otherwise its progress and the cancel button would vanish in the middle of it.
    const bool device = state.currentDevice() != nullptr || job.busy;
    _deviceBlock->setVisible(device);
    _noDeviceBlock->setVisible(!device);
    // The typed password lives in the options card and the start button in the hero card, so the
    // page carries it across on each refresh.
    _hero->refresh(state, job, password());
    _options->refresh(state, job);
    // The request to plug in a phone and the problem share one block and exclude each other:
    // without a device, hasProblem() decides which of them shows.
    _plug->setVisible(!device && !state.hasProblem());
    refreshProblem(state, !device && state.hasProblem());
}

// Keeps the present problem widget while it still says the right thing, so that repeated scans
// with the same finding do not rebuild it, which would lose a text selection and restart the
// spinning glyph. The scan is dereferenced only when show is true, so hasProblem() must imply that
// there is a last scan.
void BackupPage::refreshProblem(const HomeState &state, bool show)
{
    if (_problem && (!show || !_problem->shows(*state.lastScan)))
        delete _problem;
    if (show && !_problem) {
        _problem = new ProblemState(*state.lastScan);
        _noDeviceBlock->layout()->addWidget(_problem);
        connect(_problem, &ProblemState::copyClicked, this, &BackupPage::copyCommandClicked);
        connect(_problem, &ProblemState::pairClicked, this, &BackupPage::pairClicked);
        connect(_problem, &ProblemState::retryClicked, this, &BackupPage::retryClicked);
    }
    // Applied on each refresh and not just at creation, because pairing starts and ends while the
    // same widget stays up, and a newly built one has to pick up a pairing already under way.
    if (_problem)
        _problem->setPairing(state.pairing);
}

}  // namespace lumaret
