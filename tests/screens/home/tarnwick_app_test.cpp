/*
 * Builds TarnwickApp inside the test process from a locale controller and parsed snapshot
 * settings, and checks which language it shows, when it rebuilds its home page, where its overlay
 * hosts sit and what a rendered capture looks like. settings() parses a made-up environment, and
 * countingHome() supplies a page factory whose counter reveals each rebuild. Theme and catalogue
 * belong to the whole process, so TearDown() puts fixed ones back after each fixture test. The
 * last test needs no app and calls writePng() directly.
 */
#include "l10n/app_localizations.h"
#include "locale_controller.h"
#include "snapshot.h"
#include "support/failing_preferences.h"
#include "support/temp_home.h"
#include "tarnwick_app.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::SharedPreferences;

class TarnwickAppTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        installTheme(*qApp, buildTheme(Brightness::Light));
        l10n::setTr(*lookupAppLocalizations(u"fr"));
    }

    static SnapshotSettings settings(std::initializer_list<std::pair<const char *, const char *>> v)
    {
        // Starts empty rather than from the system environment, so ZQ_ variables set on the
        // machine cannot change a test.
        QProcessEnvironment env;
        for (const auto &[name, value] : v)
            env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return SnapshotSettings::fromEnvironment(env);
    }

    // A home page that shows the catalogue text it was made with.
    TarnwickApp::HomeFactory countingHome()
    {
        // The lambda holds the fixture, which outlives the app because the app is a local of the
        // test body. The label reads its text once, so it shows which catalogue was active when it
        // was built.
        return [this](QWidget *parent) {
            ++homesMade;
            return new QLabel(l10n::tr().homeDemoDeviceName(), parent);
        };
    }

    // Declared before the controller, whose initializer copies this pointer.
    std::shared_ptr<SharedPreferences::State> state = std::make_shared<SharedPreferences::State>();
    // The computer's languages are just Japanese, and the tests expect English from that, so
    // automatic mode ends at the fallback.
    LocaleController locale{std::make_unique<SharedPreferences>(state), SnapshotSettings(),
                            [] { return QStringList{QStringLiteral("ja")}; }};
    int homesMade = 0;
};

TEST_F(TarnwickAppTest, HomeIsMadeAgainOnlyWhenTheLanguageShownChanges)
{
    TarnwickApp app(locale, settings({}), countingHome());
    EXPECT_EQ(app.shownLocale(), "en");
    EXPECT_EQ(homesMade, 1);
    EXPECT_EQ(app.windowTitle(), "Lumaret");

    locale.set(QStringLiteral("de"));
    EXPECT_EQ(app.shownLocale(), "de");
    EXPECT_EQ(homesMade, 2);
    EXPECT_EQ(l10n::tr().localeName, "de");
    // home() is asked again here because the language change replaced the earlier page.
    EXPECT_EQ(qobject_cast<QLabel *>(app.home())->text(), l10n::tr().homeDemoDeviceName());

    // "en" chosen explicitly while the computer already gives English: after going back to
    // automatic, the language shown stays and so does the home screen.
    locale.set(QStringLiteral("en"));
    EXPECT_EQ(homesMade, 3);
    // An empty choice means automatic. The count went 1, 2, 3 for en, de, en, and stays at 3
    // because automatic gives English again.
    locale.set(QString());
    EXPECT_EQ(app.shownLocale(), "en");
    EXPECT_EQ(homesMade, 3);
}

TEST_F(TarnwickAppTest, ANoticeInTheLanguageLeftGoesWithIt)
{
    TarnwickApp app(locale, settings({}), countingHome());
    app.snackBars()->show(l10n::tr().homeCommandCopied(),
                          SnackAction{QStringLiteral("Show"), [] {}});
    ASSERT_NE(app.snackBars()->current(), nullptr);
    // A choice that keeps the language shown keeps its notice.
    locale.set(QStringLiteral("en"));
    EXPECT_NE(app.snackBars()->current(), nullptr);
    locale.set(QStringLiteral("de"));
    EXPECT_EQ(app.snackBars()->current(), nullptr);
    // One said after the change is in the new language, and stays.
    app.snackBars()->show(l10n::tr().homeCommandCopied());
    EXPECT_NE(app.snackBars()->current(), nullptr);
}

TEST_F(TarnwickAppTest, HostsLiveInsideTheCaptureBoundary)
{
    TarnwickApp app(locale, settings({}));
    EXPECT_EQ(app.boundary()->objectName(), kSnapshotKey);
    // The lookup starts from the home page, as a widget inside it would do to find its host.
    EXPECT_EQ(ModalHost::of(app.home()), app.modalHost());
    EXPECT_EQ(SnackBarHost::of(app.home()), app.snackBars());
    EXPECT_EQ(app.modalHost()->parentWidget(), app.boundary());
}

TEST_F(TarnwickAppTest, ScreenshotSizeFixesTheBoundaryAtTheTopLeft)
{
    // The size takes effect together with a snapshot path; a later test gives the size alone and
    // the boundary fills the window.
    TarnwickApp app(locale, settings({{"ZQ_SNAPSHOT", "/tmp/x.png"}, {"ZQ_SIZE", "640x400"}}));
    app.resize(1000, 700);
    EXPECT_EQ(app.boundary()->geometry(), QRect(0, 0, 640, 400));
    EXPECT_EQ(app.home()->size(), QSize(640, 400));
    // Only the boundary is rendered, not the 1000x700 window: 640x400 at ratio 2 gives 1280x800
    // pixels.
    const QImage image = renderBoundary(&app);
    EXPECT_EQ(image.size(), QSize(1280, 800));
    EXPECT_EQ(image.devicePixelRatio(), 2);
}

TEST_F(TarnwickAppTest, WithoutASizeTheBoundaryFillsTheRoot)
{
    TarnwickApp app(locale, settings({{"ZQ_SIZE", "640x400"}}));
    app.resize(1000, 700);
    // A hidden widget gets its resize event when shown.
    app.show();
    EXPECT_EQ(app.boundary()->geometry(), QRect(0, 0, 1000, 700));
}

TEST_F(TarnwickAppTest, DarkFlagInstallsTheDarkThemeInEveryRun)
{
    // No snapshot path is set, so this shows that the dark flag does not depend on the capture
    // mode.
    TarnwickApp app(locale, settings({{"ZQ_DARK", "1"}}));
    app.resize(200, 100);
    EXPECT_EQ(app.brightness(), Brightness::Dark);
    EXPECT_EQ(AppColorsX::c(app.home()), AppColors::dark());
    const QImage image = renderBoundary(&app);
    EXPECT_EQ(image.pixelColor(10, 10), AppColors::dark().background);
}

TEST(SnapshotWrite, ReportsWhyTheFileCannotBeWritten)
{
    test::TempDir dir;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The result carries the reason for a failure, so a false value means the file was written.
    EXPECT_FALSE(writePng(image, dir.path(QStringLiteral("ok.png"))));
    EXPECT_TRUE(QImage(dir.path(QStringLiteral("ok.png"))).size() == QSize(4, 4));
    EXPECT_TRUE(writePng(image, dir.path(QStringLiteral("missing/x.png"))));
    // Here the target is an existing folder, a different failure from the missing parent above.
    EXPECT_TRUE(writePng(image, dir.path()));
}

}  // namespace
}  // namespace lumaret
