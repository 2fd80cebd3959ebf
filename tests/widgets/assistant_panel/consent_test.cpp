/*
 * Drives ensureAiConsent() through the ways its dialog can end and checks the answer, what is
 * stored under the consent key, and whether a dialog is still open. The stored values live in a
 * state shared between the fixture and the service's preferences, so a test can read them, or make
 * saving fail, from outside. The answer is a QFuture, already finished when no dialog is needed
 * and otherwise finished once the dialog ends. A last test checks the texts that error codes turn
 * into.
 */
#include "services/assistant/assistant.h"
#include "support/failing_preferences.h"
#include "widgets/assistant_panel/consent_dialog.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::ScopedLanguage;
using test::SharedPreferences;

class ConsentTest : public ::testing::Test {
protected:
    ConsentTest()
    {
        installColors(&window, AppColors::light());
        window.resize(900, 700);
        // The screen is made before window.show() so that it appears with the window; a child
        // added later would stay hidden. It is separate from the window so that a test can hide it
        // alone.
        screen = new QWidget(&window);
        screen->setGeometry(0, 0, 900, 700);
        host = new ModalHost(&window);
        window.show();
    }

    std::unique_ptr<AssistantService> make(bool snapshotMode = false)
    {
        AssistantService::Setup setup;
        setup.preferences = std::make_unique<SharedPreferences>(state);
        // An empty environment keeps the variables of the machine running the tests out of the
        // service.
        setup.environment = QProcessEnvironment();
        setup.snapshotMode = snapshotMode;
        return std::make_unique<AssistantService>(std::move(setup));
    }

    ConsentDialog *shownDialog() const
    {
        // Null means either that nothing is open or that the top dialog is of another kind.
        return host->top() ? dynamic_cast<ConsentDialog *>(host->top()->content()) : nullptr;
    }

    static bool settled(const QFuture<bool> &future)
    {
        // Waiting this way keeps the event loop running. Blocking on the future would stop the
        // very thread that has to handle the dialog's events.
        return QTest::qWaitFor([&] { return future.isFinished(); }, 2000);
    }

    const ScopedLanguage english{QStringLiteral("en")};
    std::shared_ptr<SharedPreferences::State> state = std::make_shared<SharedPreferences::State>();
    QWidget window;
    QWidget *screen;
    ModalHost *host;
};

TEST_F(ConsentTest, AcceptingStoresTheConsentAndIsNotAskedAgain)
{
    auto service = make();
    QFuture<bool> first = ensureAiConsent(screen, service.get());
    EXPECT_FALSE(first.isFinished());
    ConsentDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    // Showing the dialog must not store anything; only the click below does.
    EXPECT_FALSE(state->values.contains(AssistantService::kConsentKey));
    QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(first));
    EXPECT_TRUE(first.result());
    EXPECT_EQ(state->values.value(AssistantService::kConsentKey), true);
    EXPECT_EQ(host->depth(), 0);

    // The stored consent answers at once, so the future is checked without settled().
    const QFuture<bool> second = ensureAiConsent(screen, service.get());
    ASSERT_TRUE(second.isFinished());
    EXPECT_TRUE(second.result());
    EXPECT_EQ(host->depth(), 0);
}

TEST_F(ConsentTest, EveryOtherEndRefusesStoresNothingAndAsksAgain)
{
    auto service = make();
    // The click at (5, 5) lands in a corner of the route, away from the dialog. The last case
    // closes the route without giving it any answer, which has to count as a refusal.
    const QList<std::pair<const char *, std::function<void(ConsentDialog *)>>> ends = {
        {"cancel", [](ConsentDialog *d) { QTest::mouseClick(d->cancelButton(), Qt::LeftButton); }},
        {"click outside",
         [this](ConsentDialog *) {
             QTest::mouseClick(host->top(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
         }},
        {"dismissed without a result", [this](ConsentDialog *) { host->top()->close(); }},
    };
    // The same service serves all the rounds. If a refusal were remembered, the next round would
    // find no dialog and stop at the assertion.
    for (const auto &[name, end] : ends) {
        const QFuture<bool> answer = ensureAiConsent(screen, service.get());
        ConsentDialog *dialog = shownDialog();
        ASSERT_NE(dialog, nullptr) << name;
        end(dialog);
        ASSERT_TRUE(settled(answer)) << name;
        EXPECT_FALSE(answer.result()) << name;
        EXPECT_FALSE(state->values.contains(AssistantService::kConsentKey)) << name;
        EXPECT_EQ(host->depth(), 0) << name;
    }
}

TEST_F(ConsentTest, ScreenshotModeNeverAsksNorStores)
{
    auto service = make(true);
    const QFuture<bool> answer = ensureAiConsent(screen, service.get());
    ASSERT_TRUE(answer.isFinished());
    EXPECT_TRUE(answer.result());
    EXPECT_EQ(host->depth(), 0);
    // The answer is yes, yet nothing is written, so this mode leaves no consent behind for a
    // normal session.
    EXPECT_TRUE(state->values.isEmpty());
}

TEST_F(ConsentTest, AScreenNoLongerShownGetsNoDialog)
{
    auto service = make();
    screen->hide();
    // The cast gives both items of the list the same type, which the loop needs to deduce it; a
    // bare nullptr would not compile.
    for (QWidget *context : {screen, static_cast<QWidget *>(nullptr)}) {
        const QFuture<bool> answer = ensureAiConsent(context, service.get());
        ASSERT_TRUE(answer.isFinished());
        EXPECT_FALSE(answer.result());
    }
    EXPECT_EQ(host->depth(), 0);
}

TEST_F(ConsentTest, AConsentThatCannotBeSavedCountsThisTimeOnly)
{
    auto service = make();
    // The state is shared, so this reaches the preferences already handed to the service.
    state->failing = true;
    const QFuture<bool> answer = ensureAiConsent(screen, service.get());
    ASSERT_NE(shownDialog(), nullptr);
    QTest::mouseClick(shownDialog()->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(settled(answer));
    EXPECT_TRUE(answer.result());
    // The caller gets its yes, but the service does not report a consent that was never saved.
    EXPECT_FALSE(service->hasConsent());
}

TEST_F(ConsentTest, ErrorCodesReadAsTheirMessages)
{
    const QString tooLong = QStringLiteral("narrow it");
    // Each row holds a code, the text given by the caller and the expected message. The given text
    // replaces the standard one for "too_long" only: "network" ignores it. A code without a
    // message of its own, such as "bad_request", reads as unavailable.
    const QList<std::tuple<QString, std::optional<QString>, QString>> cases = {
        {"too_long", std::nullopt, l10n::tr().assistantErrorTooLong()},
        {"too_long", tooLong, tooLong},
        {"network", tooLong, l10n::tr().assistantErrorNetwork()},
        {"unavailable", std::nullopt, l10n::tr().assistantErrorUnavailable()},
        {"no_service", tooLong, l10n::tr().assistantErrorNoService()},
        // The request's own "too long" text is not the answer's.
        {"answer_too_long", tooLong, l10n::tr().assistantErrorAnswerTooLong()},
        {"bad_request", std::nullopt, l10n::tr().assistantErrorUnavailable()},
    };
    for (const auto &[code, given, message] : cases)
        EXPECT_EQ(aiErrorText(AiAnswer::failed(code), given), message) << code.toStdString();
    // A literal anchors the table, whose expected texts come from the same translations as the
    // results.
    EXPECT_TRUE(l10n::tr().assistantErrorNetwork().startsWith(u"Can't reach"));
}

}  // namespace
}  // namespace lumaret
