/*
 * Runs the settings page against real Telemetry and LocaleController objects over one shared
 * preferences state, with a fake URL opener and, where a test needs it, a channel registry playing
 * the updater. The tests click the page's controls, pump the events where the effect arrives
 * later, then compare the controls, the objects behind them and the stored values. Many of them
 * switch the state's failing flag to see how the page reports a save that did not work and how it
 * recovers. A restart is played by rebuilding the objects while the state stays.
 */
#include "workflow_fakes.h"

#include "locale_controller.h"
#include "screens/home/settings.h"
#include "services/base/method_channel.h"
#include "services/base/snapshot_settings.h"
#include "services/base/telemetry.h"
#include "support/failing_preferences.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/failure_text.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::SharedPreferences;

// What the page needs, over preferences that outlive each object (a "restart" makes new ones).
struct SettingsRig {
    // The constructor body runs once all members are initialised, including prefs declared further
    // down, so restart() can already use it.
    SettingsRig() { restart(); }
    // Declared first, so it is set up before the other members and torn down after them.
    test::EnglishTexts english;
    void restart()
    {
        // The page holds raw pointers to telemetry and locale, so it has to go before they are
        // replaced. It takes the snack bar host with it, so call make() again before snackText().
        page.reset();
        Telemetry::Setup setup;
        setup.preferences = std::make_unique<SharedPreferences>(prefs);
        setup.environment = QProcessEnvironment();
        telemetry = std::make_unique<Telemetry>(std::move(setup));
        telemetry->load();
        // With nothing stored, the computer's fr-FR makes French the language shown, and load()
        // sets the catalogue to it. That is why the tests build the expected notice with
        // preferencesNotSavedText() instead of writing it out.
        locale = std::make_unique<LocaleController>(std::make_unique<SharedPreferences>(prefs),
                                                    SnapshotSettings{},
                                                    [] { return QStringList{"fr-FR"}; });
        locale->load();
    }
    // The registry may be null, which stands for a build without any channel layer. The caller
    // owns it, and the rig keeps ownership of the returned page, which the next make() or
    // restart() destroys.
    SettingsPage *make(ChannelRegistry *registry)
    {
        SettingsPage::Setup setup;
        setup.locale = locale.get();
        setup.telemetry = telemetry.get();
        setup.channels = registry;
        setup.urls = &urls;
        setup.preferences = &store;
        // Short, so that the tests waiting for an unsaved choice to be retried finish quickly.
        setup.retryInterval = std::chrono::milliseconds(20);
        page = std::make_unique<SettingsPage>(setup);
        snackBars = new SnackBarHost(page.get());
        installColors(page.get(), AppColors::light());
        page->resize(900, 1300);
        page->show();
        return page.get();
    }

    std::shared_ptr<SharedPreferences::State> prefs = std::make_shared<SharedPreferences::State>();
    // Built from prefs, so it has to stay declared after it. The page gets this third view of the
    // state besides those owned by telemetry and locale.
    SharedPreferences store{prefs};
    std::unique_ptr<Telemetry> telemetry;
    std::unique_ptr<LocaleController> locale;
    test::FakeUrlOpener urls;
    // Declared after the objects it points to, so it is destroyed before them.
    std::unique_ptr<SettingsPage> page;
    SnackBarHost *snackBars = nullptr;

    // The text of the snack bar shown, or nothing.
    QString snackText() const
    {
        // current() may be null when no bar is shown; the result is then an empty string, which
        // tests use to check that nothing was said.
        QWidget *bar = snackBars->current();
        auto *text = bar ? bar->findChild<QLabel *>(QStringLiteral("snackBarText")) : nullptr;
        return text ? text->text() : QString();
    }
};

TEST(SettingsUpdates, TheSwitchAppearsOnlyOnceTheRunnerAnswers)
{
    struct Case {
        const char *name;
        std::optional<MethodReply> reply;  // nullopt: no updater at all
        bool shown;
        bool on;
    };
    // Any successful answer shows the switch, and a success without a value counts as on. An
    // error, a missing handler and a null registry all keep it hidden.
    const Case cases[] = {
        {"answers off", MethodReply::success(false), true, false},
        {"answers nothing", MethodReply::success(), true, true},
        {"fails", MethodReply::error(QStringLiteral("unavailable")), false, false},
        {"no handler", MethodReply::notImplemented(), false, false},
        {"no channel layer", std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        ChannelRegistry registry;
        QStringList calls;
        // For "no handler" the registry exists but stays empty, which differs from the last row,
        // where the page gets no registry at all.
        if (c.reply && c.reply->kind != MethodReply::Kind::NotImplemented) {
            registry.setHandler(QStringLiteral("lumaret/updater"),
                                [&](const MethodCall &call, const MethodResult &result) {
                                    calls.append(call.method + u'=' + call.arguments.toString());
                                    if (c.reply->isError())
                                        result.error(c.reply->errorCode);
                                    else
                                        result.success(call.method == u"getAuto" ? c.reply->value
                                                                                 : QVariant());
                                });
        }
        SettingsPage *page = rig.make(c.reply ? &registry : nullptr);
        // The answer to getAuto arrives only through the event loop, so before the pump the switch
        // is hidden in every row, even those where it will appear.
        EXPECT_FALSE(page->updatesSwitch()->isVisible());
        test::WorkflowRig::pump();
        EXPECT_EQ(page->updatesSwitch()->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(page->updatesSwitch()->isChecked(), c.on);
        }
        // Clicked in every row, so the button is also exercised where no updater can answer.
        page->checkNowButton()->click();
        test::WorkflowRig::pump();
        if (c.shown) {
            page->updatesSwitch()->click();
            test::WorkflowRig::pump();
            EXPECT_EQ(page->updatesSwitch()->isChecked(), !c.on);
            // The full list also fixes the order and rules out extra calls. A switch that was on
            // sends false: in the "answers nothing" row c.on is true, so the last entry is
            // "setAuto=false".
            EXPECT_EQ(calls, (QStringList{"getAuto=", "check=", QStringLiteral("setAuto=") +
                                                                   (c.on ? "false" : "true")}));
        }
    }
}

TEST(SettingsStatistics, TheSwitchIsStoredAndSurvivesARestart)
{
    SettingsRig rig;
    SettingsPage *page = rig.make(nullptr);
    // Statistics are on when nothing is stored, so the first click in each of these tests turns
    // them off.
    EXPECT_TRUE(page->statsSwitch()->isChecked());
    page->statsSwitch()->click();
    EXPECT_FALSE(page->statsSwitch()->isChecked());
    EXPECT_FALSE(rig.telemetry->enabled());

    // New objects over the same prefs: the setting can only still be off if the click wrote it to
    // the store.
    rig.restart();
    page = rig.make(nullptr);
    EXPECT_FALSE(rig.telemetry->enabled());
    EXPECT_FALSE(page->statsSwitch()->isChecked());

    EXPECT_EQ(rig.snackText(), "");
}

// Preferences that cannot be saved still take every choice for the run, and the page says the
// save failed.
TEST(SettingsUnsaved, ChoicesHoldForTheRunAndTheFailedSaveIsSaid)
{
    SettingsRig rig;
    // Set before the page is made and before failure() is dereferenced below, since the failure is
    // what the notice is built from.
    rig.prefs->failing = true;
    SettingsPage *page = rig.make(nullptr);
    const QString notice = preferencesNotSavedText(*rig.prefs->failure());
    ASSERT_FALSE(notice.isEmpty());

    page->statsSwitch()->click();
    EXPECT_FALSE(page->statsSwitch()->isChecked());
    EXPECT_FALSE(rig.telemetry->enabled());
    EXPECT_EQ(rig.snackText(), notice);
    // The first bar is removed, so the same text found after the language choice must come from a
    // second, separate notice.
    rig.snackBars->hideCurrent();

    // Emitting the signal by hand does not move the box's current entry, so the check on
    // currentData() below shows that the page itself selects the chosen language.
    Q_EMIT page->languageMenu()->activated(1);  // Français
    test::WorkflowRig::pump();
    EXPECT_EQ(rig.locale->value(), "fr");
    EXPECT_EQ(rig.locale->locale(), "fr");
    EXPECT_EQ(page->languageMenu()->currentData().toString(), "fr");
    EXPECT_EQ(rig.snackText(), notice);
}

// The snack bar goes after a few seconds; while the preferences cannot be saved the page keeps a
// line that says so, and drops it once a choice is saved again.
TEST(SettingsUnsaved, ThePageKeepsALineWhileSavingFails)
{
    SettingsRig rig;
    rig.prefs->failing = true;
    SettingsPage *page = rig.make(nullptr);
    const QString notice = preferencesNotSavedText(*rig.prefs->failure());
    ASSERT_NE(page->unsavedLine(), nullptr);
    EXPECT_TRUE(page->unsavedLine()->isVisible()) << "found when the page is made";
    EXPECT_EQ(page->unsavedLine()->text(), notice);
    // Opening the page shows the line but no snack bar, which is kept for a choice whose save has
    // just failed.
    EXPECT_EQ(rig.snackText(), QString());

    page->statsSwitch()->click();
    rig.snackBars->hideCurrent();  // as it does by itself
    EXPECT_TRUE(page->unsavedLine()->isVisible());
    EXPECT_EQ(page->unsavedLine()->text(), notice);

    // The folder can be written again: the next choice is saved and the line goes.
    rig.prefs->failing = false;
    // The second click turns statistics back on, and this time the save goes through, which is
    // what hides the line.
    page->statsSwitch()->click();
    EXPECT_TRUE(rig.telemetry->enabled());
    EXPECT_FALSE(page->unsavedLine()->isVisible());

    // A save that fails while the page is shown brings it back.
    rig.prefs->failing = true;
    page->statsSwitch()->click();
    EXPECT_TRUE(page->unsavedLine()->isVisible());
    rig.prefs->failing = false;
    // French was already shown because of the computer's fr-FR, but the stored choice was still
    // automatic. Picking it explicitly therefore has something to save, and that save clears the
    // line although a different control raised it.
    Q_EMIT page->languageMenu()->activated(1);  // Français, the language shown
    test::WorkflowRig::pump();
    EXPECT_EQ(rig.prefs->values.value(QStringLiteral("ui.locale")), QStringLiteral("fr"));
    EXPECT_FALSE(page->unsavedLine()->isVisible());
}

// The updates switch says a failed save as the statistics switch does; what was chosen while
// saving failed is saved as soon as it can be, and the line stays until then.
TEST(SettingsUnsaved, AChoiceMadeWhileSavingFailsLandsOnceSavingWorks)
{
    SettingsRig rig;
    ChannelRegistry registry;
    // The runner's answer to a choice it could not save.
    registry.setHandler(QStringLiteral("lumaret/updater"),
                        [&](const MethodCall &call, const MethodResult &result) {
                            if (call.method == u"getAuto") {
                                result.success(false);
                                return;
                            }
                            // The choice goes into values even when saving fails, and unsaved
                            // marks it as still waiting. The later checks read the separate saved
                            // map, which tells what was really written from what merely holds for
                            // the run.
                            rig.prefs->values.insert(QStringLiteral("updates.autoCheck"), call.arguments);
                            if (rig.prefs->failing) {
                                rig.prefs->unsaved = true;
                                // This error code means the choice was taken but not saved, so the
                                // switch stays where the user put it instead of springing back.
                                result.error(QString::fromLatin1(kUpdaterNotSavedCode),
                                             preferencesNotSavedText(*rig.prefs->failure()));
                            } else {
                                result.success();
                            }
                        });
    SettingsPage *page = rig.make(&registry);
    test::WorkflowRig::pump();
    ASSERT_TRUE(page->updatesSwitch()->isVisible());
    EXPECT_FALSE(page->unsavedLine()->isVisible());

    rig.prefs->failing = true;
    const QString notice = preferencesNotSavedText(*rig.prefs->failure());
    page->updatesSwitch()->click();
    test::WorkflowRig::pump();
    // getAuto answered false, so one click has to leave the switch on.
    EXPECT_TRUE(page->updatesSwitch()->isChecked()) << "the choice holds for the run";
    EXPECT_EQ(rig.snackText(), notice);
    EXPECT_TRUE(page->unsavedLine()->isVisible());
    EXPECT_EQ(page->unsavedLine()->text(), notice);
    // A second choice, from telemetry this time, now waits as well, so the recovery has to write
    // both.
    page->statsSwitch()->click();
    EXPECT_FALSE(rig.telemetry->enabled());

    // Still broken: the line stays, however long.
    QTest::qWait(100);
    EXPECT_TRUE(page->unsavedLine()->isVisible());
    EXPECT_TRUE(rig.prefs->saved.isEmpty());

    // Mended: both choices land without another click, and the line goes.
    rig.prefs->failing = false;
    // Returns as soon as the line is hidden; 5000 ms is just the upper limit. The wait also runs
    // the event loop, without which the page's retry could not happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->unsavedLine()->isVisible(); }, 5000));
    EXPECT_EQ(rig.prefs->saved.value(QStringLiteral("updates.autoCheck")), true);
    EXPECT_EQ(rig.prefs->saved.value(QStringLiteral("stats.enabled")), false);

    // A page made again while something waits unsaved says so from the start.
    rig.prefs->failing = true;
    page->statsSwitch()->click();
    // Only the page is new; telemetry and the state carry on with the unsaved choice. The new page
    // must take over the retry, as the old one is destroyed here.
    page = rig.make(&registry);
    EXPECT_TRUE(page->unsavedLine()->isVisible());
    rig.prefs->failing = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->unsavedLine()->isVisible(); }, 5000));
    EXPECT_EQ(rig.prefs->saved.value(QStringLiteral("stats.enabled")), true);
}

TEST(SettingsUnsaved, NoLineWhileSavingWorks)
{
    SettingsRig rig;
    SettingsPage *page = rig.make(nullptr);
    EXPECT_FALSE(page->unsavedLine()->isVisible());
    page->statsSwitch()->click();
    EXPECT_FALSE(page->unsavedLine()->isVisible());
}

TEST(SettingsLanguage, UnknownValueShowsTheAutomaticEntryAndChoosingStoresTheCode)
{
    SettingsRig rig;
    rig.prefs->values.insert(QStringLiteral("ui.locale"), QStringLiteral("nl"));
    // The controller reads the store in load(), and the rig's constructor has already called it on
    // an empty store, so the inserted value needs a restart to be seen.
    rig.restart();
    SettingsPage *page = rig.make(nullptr);
    QComboBox *menu = page->languageMenu();
    // Entry 0 is the automatic one, which leaves 1 to 6 for the languages.
    ASSERT_EQ(menu->count(), 7);
    EXPECT_EQ(menu->currentIndex(), 0);
    EXPECT_EQ(menu->itemText(6), "Português (Brasil)");

    // The box still stands at entry 0 for the unsupported "nl", while the controller keeps the raw
    // stored value until the choice is taken.
    Q_EMIT menu->activated(1);  // Français
    // The choice is taken once the box has finished emitting.
    EXPECT_EQ(rig.locale->value(), "nl");
    test::WorkflowRig::pump();
    EXPECT_EQ(rig.locale->value(), "fr");
    EXPECT_EQ(rig.prefs->values.value(QStringLiteral("ui.locale")), "fr");
    EXPECT_EQ(menu->currentData().toString(), "fr");

    Q_EMIT menu->activated(0);  // back to the computer's language
    test::WorkflowRig::pump();
    // Back on automatic, the value is empty again rather than the code of the language found.
    EXPECT_EQ(rig.locale->value(), "");
}

TEST(SettingsAbout, TheCardShowsTheLogoAt76)
{
    SettingsRig rig;
    SettingsPage *page = rig.make(nullptr);
    auto *logo = page->findChild<QWidget *>(QStringLiteral("aboutLogo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->isVisible());
    EXPECT_EQ(logo->size(), QSize(76, 76));
}

TEST(SettingsContact, RowsOpenTheSiteTheMailAndTheShareMail)
{
    SettingsRig rig;
    SettingsPage *page = rig.make(nullptr);
    const QList<QWidget *> rows = page->contactRows();
    ASSERT_EQ(rows.size(), 3);
    for (QWidget *row : rows)
        QTest::mouseClick(row, Qt::LeftButton);
    // The clicks follow the order of the rows, so the opened addresses can be checked by index
    // once the count is certain.
    ASSERT_EQ(rig.urls.opened.size(), 3);
    EXPECT_EQ(rig.urls.opened[0], QUrl(QString::fromLatin1(kProductSiteAddress)));
    // Compared in encoded form, because the space in the subject has to reach the mail program as
    // %20.
    EXPECT_EQ(rig.urls.opened[1].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:") + kContactMailAddress + "?subject=Contact%20Lumaret");
    EXPECT_EQ(rig.urls.opened[2].scheme(), "mailto");
    // The address sits percent-encoded inside the mail's query, so the query is decoded before
    // searching for it.
    EXPECT_TRUE(rig.urls.opened[2].query(QUrl::FullyDecoded).contains(kProductSiteAddress));
}

}  // namespace
}  // namespace lumaret
