/*
 * Checks how the language shown is chosen and how a choice is stored and announced. A table drives
 * the static resolve() with a stored choice and the computer's languages, without building a
 * controller. The other tests build controllers over one shared preferences state, so they can
 * seed a value before load() and read back what set() wrote. load() and set() also change the
 * process-wide catalogue, which is why the fixture puts French back after each test.
 */
#include "l10n/app_localizations.h"
#include "locale_controller.h"
#include "support/failing_preferences.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::SharedPreferences;

struct ResolveCase {
    const char *name;
    QString choice;
    QStringList preferred;
    QString expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const ResolveCase &c, std::ostream *os)
{
    *os << c.name;
}

class LocaleResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(LocaleResolve, PicksTheLanguageShown)
{
    EXPECT_EQ(LocaleController::resolve(GetParam().choice, GetParam().preferred),
              GetParam().expected);
}

// An empty choice means nothing is stored, and the preferred list is then walked until a supported
// language turns up: with nl-NL, nl, de-DE, de, both Dutch entries are passed over and de-DE gives
// "de". A stored choice that is not an exact known code does not fall back to that list: "FR" with
// de preferred gives "en". The case names become test names, so they must be unique and hold no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, LocaleResolve,
    ::testing::Values(
        ResolveCase{"StoredSpanishWinsOverTheComputer", "es", {"de-DE", "fr"}, "es"},
        ResolveCase{"DutchThenGermanGivesGerman", "", {"nl-NL", "nl", "de-DE", "de"}, "de"},
        ResolveCase{"PlainNlDeGivesGerman", "", {"nl", "de"}, "de"},
        ResolveCase{"OnlyJapaneseGivesEnglish", "", {"ja-JP", "ja"}, "en"},
        ResolveCase{"CanadianFrenchGivesFrench", "", {"fr-CA"}, "fr"},
        ResolveCase{"UnderscoreRegionsAreRead", "", {"pt_BR"}, "pt"},
        ResolveCase{"NoPreferredLanguageGivesEnglish", "", {}, "en"},
        ResolveCase{"CLocaleIsSkipped", "", {"C", "it"}, "it"},
        ResolveCase{"UnknownStoredValueGivesEnglish", "klingon", {"de"}, "en"},
        ResolveCase{"StoredCodeIsCaseSensitive", "FR", {"de"}, "en"},
        ResolveCase{"StoredCodeWithRegionGivesEnglish", "fr_FR", {"de"}, "en"}),
    [](const ::testing::TestParamInfo<ResolveCase> &info) { return std::string(info.param.name); });

class LocaleControllerTest : public ::testing::Test {
protected:
    void TearDown() override { l10n::setTr(*lookupAppLocalizations(u"fr")); }

    // The default computer language is Japanese, which resolves to "en", so a test that passes no
    // list gets English whenever the choice is automatic. The list is copied into the callback and
    // stays valid after make() returns.
    std::unique_ptr<LocaleController> make(QProcessEnvironment env = {},
                                           QStringList preferred = {"ja"})
    {
        return std::make_unique<LocaleController>(
            std::make_unique<SharedPreferences>(state), SnapshotSettings::fromEnvironment(env),
            [preferred] { return preferred; });
    }

    // The language variable is set in both cases and the snapshot path only when mode is true, so
    // a test can show that the language alone has no effect.
    static QProcessEnvironment env(const QString &lang, bool mode)
    {
        QProcessEnvironment e;
        e.insert(QStringLiteral("ZQ_LANG"), lang);
        if (mode)
            e.insert(QStringLiteral("ZQ_SNAPSHOT"), QStringLiteral("/tmp/x.png"));
        return e;
    }

    // Shared with every controller that make() builds, so values can be seeded before and
    // inspected after, and two controllers in one test read the same store.
    std::shared_ptr<SharedPreferences::State> state = std::make_shared<SharedPreferences::State>();
};

TEST_F(LocaleControllerTest, LoadReadsTheStoredChoiceAndSetsTheCatalogue)
{
    state->values.insert(LocaleController::kPreferenceKey, QStringLiteral("es"));
    auto controller = make();
    controller->load();
    EXPECT_EQ(controller->value(), "es");
    EXPECT_EQ(controller->locale(), "es");
    EXPECT_EQ(l10n::tr().localeName, "es");
}

TEST_F(LocaleControllerTest, NothingStoredFollowsTheComputer)
{
    auto controller = make({}, {"nl", "de"});
    controller->load();
    // The value stays empty although German is shown: value() is the choice, and the resolved
    // language goes to the catalogue.
    EXPECT_EQ(controller->value(), "");
    EXPECT_EQ(l10n::tr().localeName, "de");
}

TEST_F(LocaleControllerTest, ScreenshotLanguageReplacesTheStoredOneOnlyInTheMode)
{
    state->values.insert(LocaleController::kPreferenceKey, QStringLiteral("de"));
    auto inMode = make(env(QStringLiteral("it"), true));
    inMode->load();
    EXPECT_EQ(inMode->locale(), "it");
    auto outside = make(env(QStringLiteral("it"), false));
    outside->load();
    EXPECT_EQ(outside->locale(), "de");
}

TEST_F(LocaleControllerTest, SetStoresThenNotifiesOnce)
{
    auto controller = make();
    controller->load();
    QSignalSpy changed(controller.get(), &LocaleController::valueChanged);
    controller->set(QStringLiteral("fr"));
    EXPECT_EQ(state->values.value(LocaleController::kPreferenceKey), "fr");
    EXPECT_EQ(controller->locale(), "fr");
    // Setting the value already held must not notify again, so the spy still counts one signal.
    controller->set(QStringLiteral("fr"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().toString(), "fr");
    // The automatic entry goes back to the computer's languages at once.
    controller->set(QString());
    EXPECT_EQ(controller->locale(), "en");
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(LocaleControllerTest, AChoiceThatCannotBeSavedHoldsForTheRunAndThrowsAfterNotifying)
{
    state->values.insert(LocaleController::kPreferenceKey, QStringLiteral("it"));
    auto controller = make();
    controller->load();
    QStringList heard;
    QObject::connect(controller.get(), &LocaleController::valueChanged,
                     [&](const QString &value) { heard << value; });
    // Failing starts only after load(), so the stored "it" is read normally and just the save
    // breaks.
    state->failing = true;
    try {
        controller->set(QStringLiteral("pt"));
        ADD_FAILURE() << "the failed save is not swallowed";
    } catch (const PreferencesError &) {
        // The screen of the language shown before is gone by now.
        EXPECT_EQ(heard, QStringList{"pt"});
    }
    // The exception does not roll the choice back: value and language stay at "pt" for the run.
    EXPECT_EQ(controller->value(), "pt");
    EXPECT_EQ(controller->locale(), "pt");
    // Choosing it again only tries the save again.
    EXPECT_THROW(controller->set(QStringLiteral("pt")), PreferencesError);
    EXPECT_EQ(heard, QStringList{"pt"});
}

}  // namespace
}  // namespace lumaret
