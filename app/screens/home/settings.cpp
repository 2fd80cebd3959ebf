/*
 * Builds the settings page as a column of cards and ties each control to the service behind it:
 * the locale controller, the updater channel, telemetry or the URL opener. A choice that could not
 * be saved is told twice, by a passing snack bar and by a notice at the top that stays while a
 * timer retries. showSaveProblem(), showUnsaved() and retrySave() keep that notice and the timer
 * in step. The cards collect their labels in two lists as they are built, and applyColors()
 * colours them from there.
 */
#include "settings.h"

#include "page_scaffold.h"

#include "l10n/app_localizations.h"
#include "locale_controller.h"
#include "services/base/method_channel.h"
#include "services/base/preferences.h"
#include "services/base/telemetry.h"
#include "theme.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/desktop_services.h"
#include "widgets/ui/failure_text.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_tiles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace lumaret {

namespace {

// callUpdater() sends to this channel; the methods used are "check", "getAuto" and "setAuto".
constexpr char kUpdaterChannel[] = "lumaret/updater";
constexpr char kAppName[] = "Lumaret";
constexpr char kVersion[] = "1.9.2";

// The language list: code and the label shown in every language ("" is the automatic entry).
const std::pair<const char *, const char *> kLanguages[] = {
    {"fr", "Français"}, {"en", "English"}, {"de", "Deutsch"},
    {"it", "Italiano"}, {"es", "Español"}, {"pt", "Português (Brasil)"},
};

// A clickable row of the contact panel, with the hover colour.
class ActionRow final : public ThemedWidget {
public:
    ActionRow(std::function<void()> action, QWidget *parent = nullptr)
        : ThemedWidget(parent), _action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt send the hover events that event() turns into repaints; without them the hover
        // colour would not follow the pointer.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release and only inside the row, so a press can be called off by dragging away
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _action();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors().hover);
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
    bool event(QEvent *event) override
    {
        // Only asks for a repaint; paintEvent() finds out through underMouse() whether to draw.
        // The event still goes on to the base class.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return ThemedWidget::event(event);
    }

private:
    std::function<void()> _action;
};

// A choice that could not be saved still holds for the run: the window says so at once, wherever
// the page is scrolled (and after a new language has made the page again).
void sayNotSaved(SnackBarHost *bars, const QString &text)
{
    // A null host, such as a QPointer whose widget has gone, means that nothing is said.
    if (bars)
        bars->show(text);
}

// A card row: a tile, a gap of 14, then `middle` taking the free width, then `trailing`.
QWidget *cardRow(QWidget *tile, QWidget *middle, QWidget *trailing)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // Aligned to the top so that the tile stays beside the title when the description wraps over
    // several lines.
    layout->addWidget(tile, 0, Qt::AlignTop);
    layout->addWidget(middle, 1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

// The locale controller and telemetry are used without a null test and must be set in `setup`. The
// preferences, channels and URL opener may be null, and the page then does without them.
SettingsPage::SettingsPage(const Setup &setup, QWidget *parent)
    : ThemedWidget(parent), _setup(setup)
{
    const AppLocalizations &t = l10n::tr();
    // The frame of the home screen's pages: the same column, padding and scrolling.
    auto *scaffold = new PageScaffold(new PageHeader(t.settingsTitle(), std::nullopt, {}));
    // Adds one section: a label unless it is empty, the body, and a gap of 22 unless it is the
    // last.
    const auto group = [scaffold](const QString &label, QWidget *body, bool last = false) {
        if (!label.isEmpty())
            scaffold->addChild(new SectionLabel(label));
        scaffold->addChild(body);
        if (!last)
            scaffold->addGap(22);
    };
    // At the top, where it is seen on arrival; the choices below it still hold for the run.
    _unsaved = new Notice(Glyph::Warning, QString(), true);
    _unsaved->setObjectName(QStringLiteral("unsavedSettings"));
    // The gap of 22 below the notice is a margin of this box, so hiding the box removes the gap as
    // well; one made with addGap() would stay.
    _unsavedBox = new QWidget;
    auto *unsavedLayout = new QVBoxLayout(_unsavedBox);
    unsavedLayout->setContentsMargins(0, 0, 0, 22);
    unsavedLayout->addWidget(_unsaved);
    scaffold->addChild(_unsavedBox);
    _retry = new QTimer(this);
    _retry->setInterval(_setup.retryInterval);
    connect(_retry, &QTimer::timeout, this, &SettingsPage::retrySave);
    // Shows at once what was left unsaved before this page was made. The notice, its box and the
    // timer must exist by now, as retrySave() uses all three.
    retrySave();
    group(t.commonLanguage(), languageCard());
    group({}, aboutPanel());
    group(t.settingsSectionUpdates(), updatesCard());
    group(t.settingsSectionPrivacy(), statsCard());
    group(t.settingsSectionContact(), contactPanel());
    group({}, new Notice(Glyph::Lock, t.settingsPrivacyNotice(QString::fromLatin1(kAppName)), false),
          true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);
}

QWidget *SettingsPage::languageCard()
{
    _language = new QComboBox;
    _language->setObjectName(QStringLiteral("languageMenu"));
    _language->setFixedWidth(240);
    // Must be the first entry: selectLanguage() falls back to index 0.
    _language->addItem(l10n::tr().commonLanguageAuto(), QString());
    for (const auto &[code, label] : kLanguages)
        _language->addItem(QString::fromUtf8(label), QString::fromLatin1(code));
    selectLanguage(_setup.locale->value());
    // Keeps the box right when the language changes by another way than this box.
    connect(_setup.locale, &LocaleController::valueChanged, _language,
            [this](const QString &value) { selectLanguage(value); });
    // activated comes only from the user's choice, not from setCurrentIndex(), so selectLanguage()
    // never leads back into chooseLanguage().
    connect(_language, &QComboBox::activated, this, [this](int index) {
        const QString code = _language->itemData(index).toString();
        // A new language makes the whole home again, this box included: the choice is taken
        // once the box has finished emitting its signals.
        QMetaObject::invokeMethod(
            this, [this, code] { chooseLanguage(code); }, Qt::QueuedConnection);
    });
    QLabel *title = makeLabel(l10n::tr().settingsLanguageTitle(), uiFont(14.5, 600));
    return new Panel(cardRow(new IconTile(Glyph::ChatBubble, QColor(0xFF007AFF), 40), title,
                             _language),
                     QMargins(18, 18, 18, 18));
}

void SettingsPage::chooseLanguage(const QString &code)
{
    // Picking the current entry again saves nothing and says nothing.
    if (code == _setup.locale->value())
        return;
    // A new language shown makes the whole home again, this page included: once set() returns,
    // nothing of the page is used. The window's snack bars outlive it.
    const QPointer<SnackBarHost> bars = SnackBarHost::of(this);
    // Turns null if set() leads to the page being deleted, which is what the test before
    // showSaveProblem() relies on.
    const QPointer<SettingsPage> self(this);
    std::optional<PreferencesError> failure;
    try {
        _setup.locale->set(code);
    } catch (const PreferencesError &e) {
        // Needs only the snack bars, so it works even when the page has gone during set().
        sayNotSaved(bars, preferencesNotSavedText(e));
        // Copied out of the handler because the notice is updated only after the page is known to
        // be alive.
        failure = e;
    }
    if (self)
        self->showSaveProblem(failure);
}

// Takes the outcome of one choice: a problem is shown and retried, while nullopt means that the
// choice was saved.
void SettingsPage::showSaveProblem(const std::optional<PreferencesError> &problem)
{
    if (problem) {
        showUnsaved(preferencesNotSavedText(*problem));
        return;
    }
    // This choice landed, and with it what earlier ones left unsaved in the same file; a store
    // that still holds something unsaved says so.
    if (_setup.preferences && _setup.preferences->hasUnsaved()) {
        retrySave();
        return;
    }
    // Reached only when the choice was saved and there is no store, or the store holds nothing
    // unsaved.
    _retry->stop();
    _unsavedBox->hide();
}

void SettingsPage::showUnsaved(const QString &text)
{
    _unsaved->setText(text);
    _unsavedBox->show();
    // start() on a running timer begins the interval again, so each new failure puts the next try
    // a full interval away. Without a store there is nothing to retry, and retrySave() would just
    // hide the notice.
    if (_setup.preferences)
        _retry->start();
}

// Brings the notice in line with the store and tries to write what is unsaved. It runs from the
// constructor, on each timeout and after a saved choice that leaves others unsaved.
void SettingsPage::retrySave()
{
    PreferencesStore *store = _setup.preferences;
    if (!store) {
        _unsavedBox->hide();
        return;
    }
    // A problem the store reports itself ends this round before sync() is tried; showUnsaved()
    // starts the timer again, so the store is asked once more after the interval.
    if (const std::optional<PreferencesError> problem = store->saveProblem()) {
        showUnsaved(preferencesNotSavedText(*problem));
        return;
    }
    if (store->hasUnsaved()) {
        try {
            store->sync();
        } catch (const PreferencesError &e) {
            // The text is set anew on each failure, so the notice gives the latest reason.
            showUnsaved(preferencesNotSavedText(e));
            return;
        }
    }
    // Reached when nothing was unsaved or sync() returned without throwing, so the retries end
    // here.
    _retry->stop();
    _unsavedBox->hide();
}

void SettingsPage::selectLanguage(const QString &value)
{
    // An unknown stored value shows the automatic entry.
    const int index = _language->findData(value);
    // "fr" is found at index 1, after the automatic entry. A code outside the list gives -1, which
    // would leave the box blank, so 0 is used instead.
    _language->setCurrentIndex(value.isEmpty() || index < 0 ? 0 : index);
}

QWidget *SettingsPage::aboutPanel()
{
    const AppLocalizations &t = l10n::tr();
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *logo = new LogoMark(76, 18);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addWidget(makeLabel(QString::fromLatin1(kAppName), uiFont(20, 700, -0.3)), 0,
                      Qt::AlignHCenter);
    QLabel *tagline = makeLabel(t.settingsTagline(), uiFont(13));
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setWordWrap(true);
    // Remembered for applyColors(). The name above is in neither list, so its colour is not
    // touched there.
    _secondary.append(tagline);
    column->addWidget(tagline);
    QLabel *version = makeLabel(t.settingsVersion(QString::fromLatin1(kVersion)), uiFont(12));
    _tertiary.append(version);
    column->addWidget(version, 0, Qt::AlignHCenter);
    return new Panel(box, QMargins(22, 22, 22, 22));
}

// Makes the middle part of a card, a title over a wrapped description. Its layout must stay a
// QVBoxLayout, because updatesCard() casts it to one and appends to it.
QWidget *SettingsPage::titled(const QString &title, const QString &description)
{
    auto *middle = new QWidget;
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(makeLabel(title, uiFont(14.5, 600)));
    QLabel *text = makeLabel(QString(), uiFont(12.5));
    setWrappedText(text, description, 1.4);
    _secondary.append(text);
    column->addWidget(text);
    return middle;
}

QWidget *SettingsPage::updatesCard()
{
    const AppLocalizations &t = l10n::tr();
    QWidget *middle = titled(t.settingsAutoUpdate(),
                             t.settingsAutoUpdateDescription(QString::fromLatin1(kAppName),
                                                             QString::fromLatin1(kVersion)));
    auto *column = static_cast<QVBoxLayout *>(middle->layout());
    column->addSpacing(8);
    _checkNow = makeButton(t.settingsCheckNow(), ButtonKind::Outlined);
    _checkNow->setObjectName(QStringLiteral("checkNow"));
    column->addWidget(_checkNow, 0, Qt::AlignLeft);
    // Sent with no `done`, so the page does nothing with the reply.
    connect(_checkNow, &QPushButton::clicked, this,
            [this] { callUpdater(QStringLiteral("check"), {}, {}); });
    _updates = new Switch;
    _updates->setObjectName(QStringLiteral("updatesSwitch"));
    // Stays hidden until "getAuto" succeeds, so no switch is offered where the setting cannot be
    // read.
    _updates->hide();
    connect(_updates, &Switch::clicked, this, [this](bool on) {
        // The switch shows the choice once the runner has taken the call, or failed it.
        _updates->setChecked(!on);
        // Turning the switch off gives on = false: it is first put back to on, "setAuto" goes out
        // with false, and the reply moves it to off.
        callUpdater(QStringLiteral("setAuto"), on, [this, on](const MethodReply &reply) {
            _updates->setChecked(on);
            // Said as the other choices say it: the choice holds for the run, unsaved.
            if (reply.isError() && reply.errorCode == QLatin1String(kUpdaterNotSavedCode)) {
                sayNotSaved(SnackBarHost::of(this), reply.errorMessage);
                showUnsaved(reply.errorMessage);
            } else if (reply.isSuccess()) {
                // Hides the notice unless the store still holds something else unsaved.
                showSaveProblem(std::nullopt);
            }
        });
    });
    callUpdater(QStringLiteral("getAuto"), {}, [this](const MethodReply &reply) {
        if (!reply.isSuccess())
            return;
        // A successful reply without a value counts as on.
        _updates->setChecked(reply.value.isValid() ? reply.value.toBool() : true);
        _updates->show();
    });
    return new Panel(cardRow(new IconTile(Glyph::Refresh, QColor(0xFF34C759), 40), middle,
                             _updates),
                     QMargins(18, 18, 18, 18));
}

void SettingsPage::callUpdater(const QString &method, const QVariant &arguments,
                               std::function<void(const MethodReply &reply)> done)
{
    // Lets callers leave `done` empty, since calling an empty std::function would throw.
    const auto answer = [done](const MethodReply &reply) {
        if (done)
            done(reply);
    };
    if (!_setup.channels) {
        // Without channels the reply comes before callUpdater() returns, so whatever `done` uses
        // must exist before the call.
        answer(MethodReply::notImplemented());
        return;
    }
    _setup.channels->invokeMethod(QString::fromLatin1(kUpdaterChannel), {method, arguments}, this,
                                  answer);
}

QWidget *SettingsPage::statsCard()
{
    const AppLocalizations &t = l10n::tr();
    QWidget *middle = titled(t.settingsAnonymousStats(), t.settingsAnonymousStatsDescription());
    _stats = new Switch;
    _stats->setObjectName(QStringLiteral("statsSwitch"));
    _stats->setChecked(_setup.telemetry->enabled());
    connect(_stats, &Switch::clicked, this, [this](bool on) {
        std::optional<PreferencesError> failure;
        try {
            _setup.telemetry->setEnabled(on);
        } catch (const PreferencesError &e) {
            sayNotSaved(SnackBarHost::of(this), preferencesNotSavedText(e));
            failure = e;
        }
        // Called on success too, so that a saved choice can clear an earlier notice.
        showSaveProblem(failure);
        // Read back from telemetry rather than taken from `on`, so the switch shows what is in
        // force even when saving failed.
        _stats->setChecked(_setup.telemetry->enabled());
    });
    return new Panel(cardRow(new IconTile(Glyph::Info, QColor(0xFF5856D6), 40), middle, _stats),
                     QMargins(18, 18, 18, 18));
}

QUrl SettingsPage::mailAddress() const
{
    QUrl url(QStringLiteral("mailto:") + _setup.mail);
    // Percent-encoding turns the subject into "Contact%20Lumaret"; a mail program need not read a
    // "+" as a space.
    url.setQuery(QStringLiteral("subject=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Contact Lumaret"))));
    return url;
}

QUrl SettingsPage::shareAddress() const
{
    // No share sheet here: the text goes into a new mail.
    const QString text =
        l10n::tr().settingsShareText(QString::fromLatin1(kAppName), _setup.site.toString());
    QUrl url(QStringLiteral("mailto:"));
    // The text is encoded because a bare "&" or "#" in it would cut the body short; "&" becomes
    // "%26". No recipient is given, so the user fills one in.
    url.setQuery(QStringLiteral("subject=Lumaret&body=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(text)));
    return url;
}

QWidget *SettingsPage::contactPanel()
{
    const AppLocalizations &t = l10n::tr();
    struct Row {
        Glyph glyph;
        QRgb color;
        QString title;
        QString subtitle;
        QUrl target;
    };
    // The website row shows only the host but opens the whole address.
    const Row rows[] = {
        {Glyph::Explore, 0xFF0A84FF, t.settingsWebsite(), _setup.site.host(), _setup.site},
        {Glyph::ChatBubble, 0xFF30B0C7, t.settingsWriteUs(), _setup.mail, mailAddress()},
        {Glyph::Forum, 0xFF34C759, t.settingsShareApp(), t.settingsShareAppSubtitle(),
         shareAddress()},
    };
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const Row &r : rows) {
        // No row has been added yet on the first pass, so dividers come only between rows: two for
        // the three rows. This counts on the panel being built once per page.
        if (!_contactRows.isEmpty()) {
            auto *divider = new Divider;
            divider->setContentsMargins(54, 0, 0, 0);
            auto *indent = new QWidget;
            auto *indentLayout = new QHBoxLayout(indent);
            // 54 is the row's left margin of 10, its tile of 32 and the spacing of 12, which is
            // where the row's texts begin.
            indentLayout->setContentsMargins(54, 0, 0, 0);
            indentLayout->addWidget(divider);
            column->addWidget(indent);
        }
        UrlOpener *urls = _setup.urls;
        // Copied for the closure, because `rows` is local and gone by the time of a click.
        const QUrl target = r.target;
        auto *row = new ActionRow([urls, target] {
            if (urls)
                urls->open(target);
        });
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 11, 10, 11);
        layout->setSpacing(12);
        layout->addWidget(new IconTile(r.glyph, QColor::fromRgba(r.color), 32));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(makeLabel(r.title, uiFont(13.5, 600)));
        QLabel *subtitle = makeLabel(r.subtitle, uiFont(12));
        _secondary.append(subtitle);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        auto *chevron = new QLabel(QStringLiteral("›"));
        chevron->setFont(uiFont(18));
        _tertiary.append(chevron);
        layout->addWidget(chevron);
        _contactRows.append(row);
        column->addWidget(row);
    }
    return new Panel(box, QMargins(6, 4, 6, 4));
}

// The lists point to labels inside the page's own cards, so they must hold no label that is
// deleted before the page. as_const keeps the loops from detaching the lists.
void SettingsPage::applyColors(const AppColors &c)
{
    for (QLabel *label : std::as_const(_secondary))
        setLabelColor(label, c.textSecondary);
    for (QLabel *label : std::as_const(_tertiary))
        setLabelColor(label, c.textTertiary);
}

}  // namespace lumaret
