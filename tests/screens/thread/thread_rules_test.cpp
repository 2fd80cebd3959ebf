/*
 * Checks the rules that decide what a thread shows: day breaks, grouping, colours, search marks,
 * short dates, the sticky day and which messages pass a search or a capture window. Most tests
 * walk a table of named cases and call free functions on messages built in memory, with no widget
 * on screen. Case names go into the failure trace, since the assertions sit in a shared loop. The
 * search rules are checked twice, through the free function and through a model that lives across
 * several inputs, because the model carries state from one search to the next.
 */
#include "screens/thread/thread_model.h"
#include "screens/thread/thread_rules.h"
#include "thread_fixture.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lumaret {
namespace {

using test::message;
const QString kSent = stored::sent;
const QString kReceived = stored::received;

// One message with its predecessor, and what the four rules must say about the pair.
struct FlowCase {
    const char *name;
    // Empty for the first message of a thread; the loop then hands the rules a null pointer.
    std::optional<ThreadMessage> previous;
    ThreadMessage current;
    bool group;
    bool newDay;
    bool continued;
    bool showSender;
    // Gap above the bubble: 2 when it continues the previous one, 8 otherwise.
    int space;
};

TEST(ThreadRules, NewDayContinuedSenderAndSpacing)
{
    const ThreadMessage morning = message("2024-03-05 09:00:00", kReceived, "+331", "a");
    const ThreadMessage undated = message("", kReceived, "+331", "b");
    // A run needs the same direction, handle and day. The next-day case keeps direction and handle
    // but still breaks the run, so the sender shows again. An undated message opens no new day and
    // may continue a dated one, while a dated message after an undated one does open a day. The
    // direction "autre" breaks a run of received messages although handle and day are unchanged.
    const std::vector<FlowCase> cases = {
        {"first dated message", std::nullopt, morning, false, true, false, false, 8},
        {"first in a group", std::nullopt, morning, true, true, false, true, 8},
        {"same day, same handle", morning, message("2024-03-05 09:01:00", kReceived, "+331", "c"),
         true, false, true, false, 2},
        {"same day, other handle in a group", morning,
         message("2024-03-05 09:02:00", kReceived, "+332", "c"), true, false, false, true, 8},
        {"same day, other direction", morning, message("2024-03-05 09:02:00", kSent, "+331", "c"),
         false, false, false, false, 8},
        {"next day", morning, message("2024-03-06 09:00:00", kReceived, "+331", "c"), true, true,
         false, true, 8},
        {"dated after undated", undated, morning, false, true, false, false, 8},
        {"undated after same direction and handle", morning, undated, true, false, true, false, 2},
        {"undated first", std::nullopt, undated, true, false, false, true, 8},
        {"other direction text counts as received", morning,
         message("2024-03-05 09:03:00", QStringLiteral("autre"), "+331", "c"), false, false, false,
         false, 8},
    };
    for (const FlowCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadMessage *previous = c.previous ? &*c.previous : nullptr;
        // Computed once and passed on, because the sender and the spacing depend on the previous
        // message only through this answer. A wrong answer here therefore shows up in several
        // expectations of the same case.
        const bool continued = isContinued(previous, c.current);
        EXPECT_EQ(startsNewDay(previous, c.current), c.newDay);
        EXPECT_EQ(continued, c.continued);
        EXPECT_EQ(showsSender(c.group, continued), c.showSender);
        EXPECT_EQ(spaceAbove(continued), c.space);
    }
}

// The category decides the colour of sent bubbles, whereas received ones take both colours from
// the palette, whatever the category.
TEST(ThreadRules, BubbleColoursBySideAndCategory)
{
    const AppColors &light = AppColors::light();
    const AppColors &dark = AppColors::dark();
    struct Case {
        const char *category;
        bool sent;
        // A reference to one of the two palettes bound above, which must outlive the table.
        const AppColors &colors;
        QColor bubble;
        QColor content;
    };
    const std::vector<Case> cases = {
        {"whatsapp", true, light, QColor(0xFF1FAF5A), Qt::white},
        {"sms", true, light, QColor(0xFF0A84FF), Qt::white},
        {"sms", false, light, light.incomingBubble, light.text},
        {"whatsapp", false, dark, dark.incomingBubble, dark.text},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.category) + (c.sent ? " sent" : " received"));
        const BubbleColors colors = bubbleColors(QString::fromLatin1(c.category), c.sent, c.colors);
        EXPECT_EQ(colors.bubble, c.bubble);
        EXPECT_EQ(colors.content, c.content);
    }
}

TEST(ThreadRules, SenderLabelAndSide)
{
    // A name wins over the handle, which stands in when the name is empty.
    EXPECT_EQ(senderLabel(message("", kReceived, "+331", "x", "Léa")), QStringLiteral("Léa"));
    EXPECT_EQ(senderLabel(message("", kReceived, "+331", "x")), QStringLiteral("+331"));
    EXPECT_TRUE(isSent(message("", kSent, "", "")));
    EXPECT_FALSE(isSent(message("", kReceived, "", "")));
}

// The pieces as (text, marked) pairs, which is what a reader sees.
std::vector<std::pair<QString, bool>> cut(const QString &text, const QString &search)
{
    std::vector<std::pair<QString, bool>> out;
    // Start and length must count UTF-16 units of the original text, not of a lower-cased copy
    // whose length may differ. A shifted position would cut other characters here and fail the
    // comparison.
    for (const HighlightPiece &p : highlightPieces(text, search))
        out.emplace_back(text.mid(p.start, p.length), p.marked);
    return out;
}

// Pieces joined in order must give back the whole text, with its own capitals, and an empty text
// still yields one empty unmarked piece.
TEST(ThreadRules, HighlightPieces)
{
    using Pieces = std::vector<std::pair<QString, bool>>;
    struct Case {
        const char *name;
        QString text;
        QString search;
        Pieces pieces;
    };
    const QString deseretUpper = QString::fromUtf8("\xF0\x90\x90\x80");  // U+10400
    const QString deseretLower = QString::fromUtf8("\xF0\x90\x90\xA8");  // U+10428
    // Takes two UTF-16 units, so in the case that puts it after "x" the hit starts at 1 and is 3
    // units long: the pair and the "A".
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Lower-casing "İ" gives two units, an "i" and a combining dot. So "aİb" becomes four units,
    // and a search for the dot and "b" hits at 2, inside what was one letter; the mark must widen
    // to the whole "İ". For the same reason "İzmir" does not match "izmir": the dot stands between
    // "i" and "z".
    const std::vector<Case> cases = {
        {"two hits, one capitalised", QStringLiteral("Train at 9, the train is late"),
         QStringLiteral("train"),
         {{QStringLiteral("Train"), true}, {QStringLiteral(" at 9, the "), false},
          {QStringLiteral("train"), true}, {QStringLiteral(" is late"), false}}},
        {"no hit", QStringLiteral("hello"), QStringLiteral("bye"), {{QStringLiteral("hello"), false}}},
        {"whole text", QStringLiteral("Oui"), QStringLiteral("oUI"), {{QStringLiteral("Oui"), true}}},
        {"hits never overlap", QStringLiteral("aaaa"), QStringLiteral("aa"),
         {{QStringLiteral("aa"), true}, {QStringLiteral("aa"), true}}},
        {"no accent folding", QStringLiteral("Éte ete"), QStringLiteral("ete"),
         {{QStringLiteral("Éte "), false}, {QStringLiteral("ete"), true}}},
        {"hit across a surrogate pair", QStringLiteral("x") + smile + QStringLiteral("Ab"),
         smile + QStringLiteral("a"),
         {{QStringLiteral("x"), false}, {smile + QStringLiteral("A"), true}, {QStringLiteral("b"), false}}},
        {"case of a letter outside the basic plane", QStringLiteral("a") + deseretUpper + QStringLiteral("b"),
         deseretLower,
         {{QStringLiteral("a"), false}, {deseretUpper, true}, {QStringLiteral("b"), false}}},
        {"lower-casing that lengthens the text", QStringLiteral("İzmir izmir"), QStringLiteral("izmir"),
         {{QStringLiteral("İzmir "), false}, {QStringLiteral("izmir"), true}}},
        {"hit that starts inside a lengthened letter", QStringLiteral("aİb"),
         QString::fromUtf8("\xCC\x87") + QStringLiteral("b"),
         {{QStringLiteral("a"), false}, {QStringLiteral("İb"), true}}},
        {"empty text", QString(), QStringLiteral("a"), {{QString(), false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cut(c.text, c.search), c.pieces);
    }
}

TEST(ThreadRules, HighlightHtmlEscapesAndMarks)
{
    // The text holds markup characters both before the first hit and between the two, so escaping
    // must reach the unmarked pieces while the span tags themselves stay intact.
    const QString html = highlightHtml(QStringLiteral("<b>Tom & tom"), QStringLiteral("tom"));
    EXPECT_TRUE(html.startsWith(QStringLiteral("&lt;b&gt;<span style=\"color:#1d1d1f;"
                                               "background-color:#ffd60a\">Tom</span> &amp; ")));
    // The prefix check stops before the second hit, so counting the tags is what proves that it is
    // marked too.
    EXPECT_EQ(html.count(QStringLiteral("<span")), 2);
}

TEST(ThreadRules, ShortWhenAgainstAnInjectedNow)
{
    test::ScopedLanguage english(QStringLiteral("en"));
    // A fixed instant keeps the expected texts true whatever day the tests run.
    const FixedClock clock(QDateTime(QDate(2024, 6, 15), QTime(10, 0), Qt::LocalTime));
    struct Case {
        const char *stamp;
        const char *expected;
    };
    // The same day gives the time, another day of the same year gives month and day, and another
    // year adds the year. The 2023 case has the clock's month and day, so comparing those without
    // the year would wrongly give a time. No stamp gives an empty text.
    const std::vector<Case> cases = {
        {"2024-06-15 08:05:00", "08:05"},
        {"2024-06-14 23:59:00", "6/14"},
        {"2024-01-02 08:05:00", "1/2"},
        {"2023-06-15 08:05:00", "6/15/2023"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(shortWhen(LocalStamp::fromText(QString::fromLatin1(c.stamp)), clock),
                  QString::fromUtf8(c.expected));
    }
    {
        // "Today" is the local calendar day of the injected instant, here already the 15th in Paris.
        test::ScopedTimeZone paris("Europe/Paris");
        // 22:30 UTC is 00:30 on the 15th in Paris, which is on summer time. The stamp at 00:10 is
        // therefore today, while 23:50, only forty minutes before the clock, already belongs to
        // yesterday and shows its date.
        const FixedClock justAfterMidnight(QDateTime(QDate(2024, 6, 14), QTime(22, 30), Qt::UTC));
        EXPECT_EQ(shortWhen(LocalStamp::fromText(u"2024-06-15 00:10:00"), justAfterMidnight),
                  QStringLiteral("00:10"));
        EXPECT_EQ(shortWhen(LocalStamp::fromText(u"2024-06-14 23:50:00"), justAfterMidnight),
                  QStringLiteral("6/14"));
    }
    // Same stamp year and clock as the English cases: 2 January now reads day first and with
    // leading zeros, 02/01 instead of 1/2.
    test::ScopedLanguage french(QStringLiteral("fr"));
    EXPECT_EQ(shortWhen(LocalStamp::fromText(u"2024-01-02 08:05:00"), clock), QStringLiteral("02/01"));
}

// The messages cover three situations the rule must tell apart: a day's first message, a later one
// of that day, and one without a date.
TEST(ThreadRules, StickyDayFromItemPositions)
{
    const QList<ThreadMessage> messages = {
        message("2024-03-04 09:00:00", kReceived, "a", "0"),
        message("2024-03-05 09:00:00", kReceived, "a", "1"),
        message("2024-03-05 10:00:00", kReceived, "a", "2"),
        message("2024-03-05 11:00:00", kReceived, "a", "3"),
        message("", kReceived, "a", "4"),
        message("2024-03-06 11:00:00", kReceived, "a", "5"),
    };
    struct Case {
        const char *name;
        // Message index, then the y position of its item relative to the top of the view.
        QList<ItemSpot> spots;
        // The day as year, month and day digits in one number; empty when no sticky day is to be
        // shown.
        std::optional<qint64> day;
    };
    // The deciding item is the lowest one whose y is at most 20, or the first usable item when all
    // lie further down. If it opens its day, nothing sticks while it is within 40 above the top:
    // message 1 at -30 gives none, at -41 gives 20240305. A message that continues its day, such
    // as 2 at -10, has no such exception.
    const std::vector<Case> cases = {
        {"nothing built", {}, std::nullopt},
        {"oldest message in view", {{0, 30}, {1, 80}, {2, 140}}, std::nullopt},
        {"middle of a day", {{1, -300}, {2, -120}, {3, 10}}, 20240305},
        {"largest y at or above 20 wins", {{2, -50}, {3, 20}, {4, 60}}, 20240305},
        {"day start within 40 above the top", {{0, -200}, {1, -30}, {2, 50}}, std::nullopt},
        {"day start further above the top", {{0, -200}, {1, -41}, {2, 50}}, 20240305},
        {"continuation of a day near the top", {{2, -10}, {3, 60}}, 20240305},
        {"undated message at the top", {{4, 0}, {5, 40}}, std::nullopt},
        {"after an undated message near the top", {{5, -20}}, std::nullopt},
        {"only items below the threshold, not at the top", {{2, 40}, {3, 90}}, 20240305},
        {"entries beyond the list are skipped", {{9, -10}, {2, 40}}, 20240305},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stickyDay(c.spots, messages), c.day);
    }
}

TEST(ThreadRules, ShownMessagesFollowSearchAndCaptureWindow)
{
    ThreadInput input;
    input.convo = {QStringLiteral("+331"), QStringLiteral("Paul Durand"), {}, false,
                   {message("2024-03-05 09:00:00", kReceived, "+331", "Train at 9"),
                    message("2024-03-05 09:01:00", kSent, "+331", "ok"),
                    message("2024-03-05 09:02:00", kReceived, "+331", "the TRAIN is late")}};
    int count = 0;
    // Matches "Train" and "TRAIN", so case is ignored; "ok" drops out and the count follows the
    // two hits.
    input.search = QStringLiteral("train");
    EXPECT_EQ(shownMessages(input, &count).size(), 2);
    EXPECT_EQ(count, 2);
    // No message contains this text, so keeping all three can only come from the title; the key
    // search below works the same way.
    input.search = QStringLiteral("durand");
    EXPECT_EQ(shownMessages(input, &count).size(), 3) << "a search matching the title keeps all";
    input.search = QStringLiteral("+33");
    EXPECT_EQ(shownMessages(input, &count).size(), 3) << "a search matching the key keeps all";
    input.search.clear();
    // The end is exclusive: 1 to 3 keeps messages 1 and 2. The count stays at 3, because it tells
    // the size of the conversation and not of the window.
    input.captureWindow = CaptureWindow{QStringLiteral("+331"), 1, 3};
    const QList<ThreadMessage> window = shownMessages(input, &count);
    ASSERT_EQ(window.size(), 2);
    EXPECT_EQ(window.first().text, QStringLiteral("ok"));
    EXPECT_EQ(count, 3);
    input.captureWindow = CaptureWindow{QStringLiteral("other"), 1, 3};
    EXPECT_EQ(shownMessages(input).size(), 3) << "a window of another conversation is ignored";
    // With three messages the largest valid end is 3, so 4 discards the window as a whole instead
    // of being cut down to fit.
    input.captureWindow = CaptureWindow{QStringLiteral("+331"), 1, 4};
    EXPECT_EQ(shownMessages(input).size(), 3) << "a window beyond the messages is ignored";
}

// The model keeps the lower-cased texts of the conversation it shows between searches; a
// conversation with other messages, even of the same length, must not be searched through them.
TEST(ThreadRules, RepeatedSearchesFollowTheConversationShown)
{
    // Key, title and stamps are the same for every conversation made here, which leaves the texts
    // as the sole difference the model can notice.
    const auto convo = [](std::initializer_list<const char *> texts) {
        ThreadConvo c{QStringLiteral("+331"), QStringLiteral("Paul"), {}, false, {}};
        for (const char *text : texts)
            c.messages.append(message("2024-03-05 09:00:00", kReceived, "+331", QString::fromUtf8(text)));
        return c;
    };
    const ThreadConvo first = convo({"Train at 9", "ok", "the TRAIN is late, ÉTÉ"});
    const ThreadConvo second = convo({"no", "train?", "nope"});
    struct Step {
        const char *name;
        const ThreadConvo &convo;
        const char *search;
        QStringList shown;
    };
    // The order matters, as each step starts from what the model kept of the one before. At the
    // change of conversation, searching "train" in the first one's texts would hit positions 0 and
    // 2 and show "no" and "nope" in place of "train?".
    const std::vector<Step> steps = {
        {"first search", first, "train", {"Train at 9", "the TRAIN is late, ÉTÉ"}},
        {"another search, same conversation", first, "late", {"the TRAIN is late, ÉTÉ"}},
        {"accented capitals", first, "été", {"the TRAIN is late, ÉTÉ"}},
        {"another conversation of the same length", second, "train", {"train?"}},
        {"and another search in it", second, "no", {"no", "nope"}},
        {"back to the first", first, "ok", {"ok"}},
    };
    // One model for all the steps; a new one for each would have nothing kept and could not fail.
    ThreadModel model;
    for (const Step &step : steps) {
        model.setInput({QStringLiteral("sms"), QString::fromUtf8(step.search), step.convo, std::nullopt});
        QStringList texts;
        for (const ThreadMessage &m : model.messages())
            texts << m.text;
        EXPECT_EQ(texts, step.shown) << step.name;
        EXPECT_EQ(model.headerCount(), step.shown.size()) << step.name;
    }
}

TEST(ThreadRules, StampsAndLabels)
{
    test::ScopedLanguage english(QStringLiteral("en"));
    EXPECT_FALSE(stampDateTime(LocalStamp()).has_value());
    // The ISO text carries no "Z" or offset, so the value must be in local time as well as have
    // the right fields.
    EXPECT_EQ(stampDateTime(LocalStamp::fromText(u"2024-03-05 09:07:03"))->toString(Qt::ISODate),
              QStringLiteral("2024-03-05T09:07:03"));
    // The stored placeholder text together with an image gives the translated photo label; once
    // the message has words of its own, those win although the image is still attached.
    ThreadMessage photo = message("", kReceived, "", stored::photo);
    photo.media.append(MediaItem{QStringLiteral("image"), {}, {}, {}, std::nullopt});
    EXPECT_EQ(messageLabel(photo), l10n::tr().reportMediaPhoto());
    photo.text = QStringLiteral("Look!");
    EXPECT_EQ(messageLabel(photo), QStringLiteral("Look!"));
}

}  // namespace
}  // namespace lumaret
