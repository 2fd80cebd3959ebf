/*
 * Checks what the report makes of stored rows: which rows a filter keeps and in what order, how
 * messages group into conversations, and which labels are shown. A test fills a ReportData with
 * literal rows, indexOf turns it into an index, and filterRows, makeConvos, threadMessages and
 * kindCounts are then asked with filters from filtersFor. Rows come back as numbers, which are
 * positions in the category's own list, so an expected {2, 0, 1} can be read off the data above
 * it. Tests that depend on the time zone or the language pin it with a scoped object first. The
 * last test covers FoldedTexts alone, without an index.
 */
#include "screens/report/report_labels.h"
#include "screens/report/report_rows.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// The "datetime" texts of rows, in the order given.
QStringList callDates(const ReportIndex &index, const QList<qint32> &rows)
{
    QStringList out;
    // A row number is an index into data().calls, so only rows filtered from the calls category
    // may be passed in.
    for (const qint32 r : rows)
        out << index.data().calls[r].datetime.text();
    return out;
}

// Rows 0, 1 and 3 go from oldest to newest and row 2 has no date. Rows 1 and 3 are one second
// apart across the midnight that ends 5 March, so a bound that is off by a second changes the
// result.
ReportData callsAroundMidnight()
{
    ReportData d;
    d.calls = {call("2024-03-01 10:00:00", stored::incoming, "1"),
               call("2024-03-05 23:59:59", stored::incoming, "2"),
               call("", stored::incoming, "3"),
               call("2024-03-06 00:00:00", stored::incoming, "4")};
    return d;
}

struct DateCase {
    const char *name;
    // An empty optional leaves that side open. With both empty no date filter applies, and that is
    // the one case in which the undated call is expected.
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    QStringList expected;  // newest first
};

// The stored texts name no zone, so the same calls must be kept whichever zone the program runs
// in. Each case is therefore checked in UTC and in Paris.
TEST(ReportRows, DateBoundsKeepTheWholeLastDayAndDropUndatedRows)
{
    // The time of day counts in `from` but not in `to`. A `to` of 5 March 08:00 still keeps the
    // call of 23:59:59 that day, while a `from` of 23:59:59.500 drops it, because the call stands
    // at .000 and so comes half a second too early.
    const QList<DateCase> cases = {
        {"no bounds: all, undated last", {}, {},
         {"2024-03-06 00:00:00", "2024-03-05 23:59:59", "2024-03-01 10:00:00", ""}},
        {"until a day: its 23:59:59 is in, the next midnight out", {}, localDay(2024, 3, 5),
         {"2024-03-05 23:59:59", "2024-03-01 10:00:00"}},
        {"from a day: inclusive", localDay(2024, 3, 6), {}, {"2024-03-06 00:00:00"}},
        {"one day", localDay(2024, 3, 5), localDay(2024, 3, 5), {"2024-03-05 23:59:59"}},
        {"reversed range: nothing", localDay(2024, 3, 6), localDay(2024, 3, 1), {}},
        {"until with a time still takes the whole day", {},
         QDateTime(QDate(2024, 3, 5), QTime(8, 0)), {"2024-03-05 23:59:59", "2024-03-01 10:00:00"}},
        {"a bound with a fraction of a second excludes that second",
         QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 500)), {}, {"2024-03-06 00:00:00"}},
    };
    for (const char *zone : {"UTC", "Europe/Paris"}) {
        // Set before the index is built, so that stamps and bounds are read in the same zone; the
        // end of the pass restores the former one.
        ScopedTimeZone tz(zone);
        const auto index = indexOf(callsAroundMidnight());
        for (const DateCase &c : cases) {
            ReportFilters f = filtersFor("calls");
            f.from = c.from;
            f.to = c.to;
            // Comparing whole lists checks the order, newest first with the undated call last, as
            // well as the choice of rows.
            EXPECT_EQ(callDates(*index, filterRows(*index, f)), c.expected) << zone << ": " << c.name;
        }
    }
}

// The bound's own date is the 5th, but the last day kept is the 6th, the local day of that moment.
// Taking the date without converting it would end the range one day early and lose the call at
// 2024-03-06 00:00:00.
TEST(ReportRows, BoundsGivenInAnotherZoneAreReadInLocalTime)
{
    ScopedTimeZone tz("Europe/Paris");
    const auto index = indexOf(callsAroundMidnight());
    ReportFilters f = filtersFor("calls");
    // 23:30 UTC on the 5th is 00:30 on the 6th in Paris.
    f.to = QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(callDates(*index, filterRows(*index, f)),
              QStringList({"2024-03-06 00:00:00", "2024-03-05 23:59:59", "2024-03-01 10:00:00"}));
}

struct SearchCase {
    const char *name;
    QString cat;
    QString search;
    // The number of rows kept; which rows they are is not compared.
    int expected;
};

// Letter case is folded and accents are not. The line break cases belong together: the message
// holds a line break of its own, which a search can match, but its last word "demain" and a date
// starting with "2024" sit in different cells. Joining cells with a plain line break could make
// "demain\n2024" a false hit.
TEST(ReportRows, SearchLooksAtTheColumnsAndTheContactName)
{
    ReportData d;
    d.calls = {call("2024-01-02 09:00:00", stored::missed, "+33 6 12", "Élodie Martin"),
               call("2024-01-03 09:00:00", stored::outgoing, "+33 7 99")};
    d.sms = {sms("2024-02-01 10:00:00", "+336", "+336", "Bonjour\nà demain", "Paul"),
             sms("2024-02-02 10:00:00", "chat42", "a@b", "ok")};
    d.contacts = {ContactRow{"Zoé", "+33 1", "z@example.org"}, ContactRow{"Yann", "", ""}};
    const auto index = indexOf(std::move(d));
    const QList<SearchCase> cases = {
        {"empty search keeps all", "calls", "", 2},
        {"name is searched although no column", "calls", "élodie", 1},
        {"upper-case search is lower-cased", "calls", "MARTIN", 1},
        {"stored direction text", "calls", "manqué", 1},
        {"no accent folding", "calls", "elodie", 0},
        {"e does not find é", "contacts", "zoe", 0},
        {"the date text is a column", "calls", "2024-01-03", 1},
        {"sms contact column", "sms", "chat42", 1},
        {"text across a line break", "sms", "bonjour\nà", 1},
        {"a line break never joins two columns", "sms", "demain\n2024", 0},
        {"blanks are not trimmed", "contacts", " yann", 0},
        {"emails", "contacts", "@example", 1},
    };
    for (const SearchCase &c : cases) {
        ReportFilters f = filtersFor(c.cat);
        f.search = c.search;
        EXPECT_EQ(filterRows(*index, f).size(), c.expected) << c.name;
    }
}

// Contacts come back as stored, B, A, C, and are not sorted by name. The notes give 2, 0, 1: the
// one of 2024, the one of 2023, then the undated one. A category nobody knows gives an empty list
// and no error.
TEST(ReportRows, ContactsKeepTheirOrderOtherCategoriesGoNewestFirst)
{
    ReportData d;
    d.contacts = {ContactRow{"B", "", ""}, ContactRow{"A", "", ""}, ContactRow{"C", "", ""}};
    d.notes = {NoteRow{stamp("2023-01-01 00:00:00"), "old", ""}, NoteRow{{}, "undated", ""},
               NoteRow{stamp("2024-01-01 00:00:00"), "new", ""}};
    const auto index = indexOf(std::move(d));
    EXPECT_EQ(filterRows(*index, filtersFor("contacts")), QList<qint32>({0, 1, 2}));
    EXPECT_EQ(filterRows(*index, filtersFor("notes")), QList<qint32>({2, 0, 1}));
    EXPECT_TRUE(filterRows(*index, filtersFor("nonsense")).isEmpty());
    // Even a last day in 2030, later than the other dates used here, empties the list: a row
    // without a date leaves as soon as either bound is set.
    ReportFilters dated = filtersFor("contacts");
    dated.to = localDay(2030, 1, 1);
    EXPECT_TRUE(filterRows(*index, dated).isEmpty()) << "contacts have no date";
}

// One category's rows with the naming expected of them. The rows must form exactly one
// conversation, because the test reads only the first.
struct NamingCase {
    const char *name;
    QString cat;
    ReportData data;
    QString title;
    QString subtitle;
    bool group;
};

// Two different handles that are not empty make an SMS group. In the chat7 case h2, h1, h2 are two
// participants, and the names in order of first appearance give "Bea, Ana". In the chat1 case the
// title stops after three names while the subtitle still counts all 5. A group under the key
// "team" keeps that key although its names are known. The WhatsApp case with two numbers is not a
// group: the first number becomes the subtitle.
TEST(ReportConvos, NamingFollowsHandlesNamesAndNumbers)
{
    // The subtitle "Group · 2 participants" is a translated text, so the language is fixed before
    // any conversation is made.
    ScopedLanguage en("en");
    auto smsData = [](QList<SmsRow> rows) {
        ReportData d;
        d.sms = std::move(rows);
        return d;
    };
    auto waData = [](QList<WhatsappRow> rows) {
        ReportData d;
        d.whatsapp = std::move(rows);
        return d;
    };
    // Rising times in stored order, so that "first seen" means the same message whether the rows
    // are read by position or by date.
    const QString t1 = "2024-01-01 10:00:00", t2 = "2024-01-01 11:00:00", t3 = "2024-01-01 12:00:00";
    const QList<NamingCase> cases = {
        {"one handle, a name: titled by it", "sms",
         smsData({sms(t1, "+331", "+331", "a"), sms(t2, "+331", "+331", "b", "Ana")}), "Ana", "+331",
         false},
        {"one handle, no name: the key", "sms", smsData({sms(t1, "+331", "+331", "a")}), "+331", "",
         false},
        {"group under a chat key: two names, first seen first", "sms",
         smsData({sms(t1, "chat7", "h2", "a", "Bea"), sms(t2, "chat7", "h1", "b", "Ana"),
                  sms(t3, "chat7", "h2", "c", "Bea")}),
         "Bea, Ana", "Group · 2 participants", true},
        {"group under another key keeps the key", "sms",
         smsData({sms(t1, "team", "h2", "a", "Bea"), sms(t2, "team", "h1", "b", "Ana")}), "team",
         "Group · 2 participants", true},
        {"group without names keeps the chat key", "sms",
         smsData({sms(t1, "chat9", "h1", "a"), sms(t2, "chat9", "h2", "b")}), "chat9",
         "Group · 2 participants", true},
        {"group names are capped at three", "sms",
         smsData({sms(t1, "chat1", "h1", "", "A"), sms(t1, "chat1", "h2", "", "B"),
                  sms(t1, "chat1", "h3", "", "C"), sms(t1, "chat1", "h4", "", "D"),
                  sms(t1, "chat1", "h5", "", "E")}),
         "A, B, C", "Group · 5 participants", true},
        {"empty handles do not make a group", "sms",
         smsData({sms(t1, "+332", "", "a"), sms(t2, "+332", "+332", "b")}), "+332", "", false},
        {"whatsapp without a name: first number as subtitle", "whatsapp",
         waData({whatsapp(t1, "g@x", "a"), whatsapp(t2, "g@x", "b", "", "+447"),
                 whatsapp(t3, "g@x", "c", "", "+448")}),
         "g@x", "+447", false},
        {"whatsapp number equal to the key: no subtitle", "whatsapp",
         waData({whatsapp(t1, "+449", "a", "", "+449")}), "+449", "", false},
        {"whatsapp with a name", "whatsapp",
         waData({whatsapp(t1, "w@x", "a", "", "+1"), whatsapp(t2, "w@x", "b", "Wu", "+1")}), "Wu",
         "w@x", false},
    };
    for (const NamingCase &c : cases) {
        const auto index = indexOf(c.data);
        const QList<Convo> convos = makeConvos(*index, c.cat, filtersFor(c.cat));
        // ASSERT and not EXPECT, because the next lines read convos[0] and an empty list has none.
        ASSERT_EQ(convos.size(), 1) << c.name;
        EXPECT_EQ(convos[0].title, c.title) << c.name;
        EXPECT_EQ(convos[0].subtitle, c.subtitle) << c.name;
        EXPECT_EQ(convos[0].isGroup, c.group) << c.name;
    }
}

// With the bound only the February message counts, so h2 is the single handle left and the thread
// is named like a conversation with one person. The names come from the messages kept, not from
// the whole thread.
TEST(ReportConvos, DateFilterNamesFromTheMessagesInsideTheBounds)
{
    ReportData d;
    d.sms = {sms("2024-01-01 10:00:00", "chat5", "h1", "a", "Ana"),
             sms("2024-02-01 10:00:00", "chat5", "h2", "b", "Bea")};
    const auto index = indexOf(std::move(d));
    ReportFilters f = filtersFor("sms");
    f.from = localDay(2024, 2, 1);
    const QList<Convo> convos = makeConvos(*index, "sms", f);
    ASSERT_EQ(convos.size(), 1);
    EXPECT_FALSE(convos[0].isGroup);
    EXPECT_EQ(convos[0].title, "Bea");
    // The number 1 is the row's place in d.sms; filtering does not renumber the rows.
    EXPECT_EQ(convos[0].messages, QList<qint32>({1}));
    // With false as the last argument both messages count again, so h1 and h2 make a group.
    EXPECT_TRUE(makeConvos(*index, "sms", f, false)[0].isGroup) << "unfiltered ignores the dates";
}

// Three threads of two messages each, in rows 0 to 5. Rows 0 and 2 hold only the stored
// placeholder for their attachment, row 1 has real words beside its voice message, and row 5 has
// no date.
ReportData mixedMessages()
{
    ReportData d;
    d.sms = {
        sms("2024-01-01 10:00:00", "+1", "+1", stored::voiceMessage, "", {medium("audio")}),
        sms("2024-01-02 10:00:00", "+1", "+1", "listen to this", "", {medium("audio")}),
        sms("2024-01-03 10:00:00", "+2", "+2", stored::photo, "",
            {medium("image"), medium("image"), medium("video")}),
        sms("2024-01-04 10:00:00", "+2", "+2", "hello there"),
        sms("2024-01-05 10:00:00", "+3", "+3", "sticker", "", {medium("sticker")}),
        sms("", "+3", "+3", "undated"),
    };
    return d;
}

// A message counts once for each kind it holds: row 2 has two images and a video and adds 1 to
// "image" and 1 to "video". Placeholder texts do not count as text, so "text" is rows 1, 3, 4 and
// 5. The kinds therefore need not add up to "all".
TEST(ReportConvos, KindCountsCountEachKindOncePerMessage)
{
    const auto index = indexOf(mixedMessages());
    const KindCounts all = kindCounts(*index, filtersFor("sms"));
    const KindCounts expected = {{"all", 6},  {"text", 4},  {"audio", 2},   {"image", 1},
                                 {"video", 1}, {"file", 0}, {"sticker", 1}};
    EXPECT_EQ(all, expected);
    ReportFilters dated = filtersFor("sms");
    // Keeps rows 0 and 1. The usual kinds stay listed at zero, but "sticker" has no entry at all
    // when no message kept holds one.
    dated.to = localDay(2024, 1, 2);
    const KindCounts two = {{"all", 2},   {"text", 1}, {"audio", 2},
                            {"image", 0}, {"video", 0}, {"file", 0}};
    EXPECT_EQ(kindCounts(*index, dated), two) << "undated rows leave with any bound";
    EXPECT_EQ(kindCounts(*index, filtersFor("calls"))["all"], 0);
}

// A filter acts at two levels: makeConvos chooses the conversations that have a match, and
// threadMessages chooses the messages shown inside one of them.
TEST(ReportConvos, KindAndSearchNarrowConversationsAndThreads)
{
    const auto index = indexOf(mixedMessages());
    ReportFilters audio = filtersFor("sms");
    audio.kind = "audio";
    const QList<Convo> voice = makeConvos(*index, "sms", audio);
    ASSERT_EQ(voice.size(), 1);
    EXPECT_EQ(voice[0].key, "+1");
    EXPECT_EQ(voice[0].messages, QList<qint32>({0, 1}));

    ReportFilters other = filtersFor("sms");
    // A kind outside the usual ones can be filtered by its stored name; only thread +3 has a
    // sticker.
    other.kind = "sticker";
    ASSERT_EQ(makeConvos(*index, "sms", other).size(), 1);

    ReportFilters search = filtersFor("sms");
    search.search = "HELLO";
    const QList<Convo> found = makeConvos(*index, "sms", search);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].key, "+2");
    // Row 2 belongs to the same thread but lacks the word, so only row 3 is left.
    EXPECT_EQ(threadMessages(*index, found[0], search), QList<qint32>({3}));
    search.search = "+2";
    EXPECT_EQ(threadMessages(*index, makeConvos(*index, "sms", search)[0], search),
              QList<qint32>({2, 3}))
        << "a search in the key keeps the whole thread";
}

// The last message is the last one stored, not the one with the latest date. Thread a is stored
// with 5 January and then 3 January and is placed by the 3rd, between c on the 4th and b on the
// 1st. Sorting by the latest date would put a first.
TEST(ReportConvos, ConversationsSortByTheirLastMessage)
{
    ReportData d;
    d.whatsapp = {whatsapp("2024-01-05 10:00:00", "a", "1"), whatsapp("2024-01-01 10:00:00", "b", "2"),
                  whatsapp("2024-01-03 10:00:00", "a", "3"), whatsapp("2024-01-04 10:00:00", "c", "4")};
    const auto index = indexOf(std::move(d));
    QStringList keys;
    for (const Convo &c : makeConvos(*index, "whatsapp", filtersFor("whatsapp")))
        keys << c.key;
    EXPECT_EQ(keys, QStringList({"c", "a", "b"})) << "a's last message is its 2024-01-03 one";
}

// The key asked for wins while its conversation is in the list. When a search has hidden it, or no
// key is given, the first conversation is taken. An empty list gives null, which a caller must
// check before reading the result.
TEST(ReportConvos, OpenConversationFallsBackToTheFirst)
{
    ReportData d;
    d.sms = {sms("2024-01-02 10:00:00", "+1", "+1", "x"), sms("2024-01-01 10:00:00", "+2", "+2", "y")};
    const auto index = indexOf(std::move(d));
    const QList<Convo> all = makeConvos(*index, "sms", filtersFor("sms"));
    EXPECT_EQ(openConvo(all, QString("+2"))->key, "+2");
    ReportFilters f = filtersFor("sms");
    f.search = "x";
    const QList<Convo> narrowed = makeConvos(*index, "sms", f);
    EXPECT_EQ(openConvo(narrowed, QString("+2"))->key, "+1");
    EXPECT_EQ(openConvo(narrowed, std::nullopt)->key, "+1");
    EXPECT_EQ(openConvo({}, QString("+1")), nullptr);
}

// A backup without any rows still gets a category to open, "sms".
TEST(ReportConvos, FirstCategoryWithRows)
{
    ReportData onlyCalls;
    onlyCalls.calls = {call("2024-01-01 10:00:00", stored::missed, "1")};
    EXPECT_EQ(firstFilledCategory(onlyCalls), "calls");
    EXPECT_EQ(firstFilledCategory(ReportData{}), "sms");
}

// A value without a label of its own is returned unchanged, so "anything" and "sticker" show as
// stored. A column's label depends on its category too: "title" reads "Event" in the calendar and
// "Title" in the notes.
TEST(ReportLabels, StoredValuesAndKeysInTheLanguageShown)
{
    ScopedLanguage en("en");
    EXPECT_EQ(valueLabel(stored::missed), "missed");
    EXPECT_EQ(valueLabel(stored::noName), "(no name)");
    EXPECT_EQ(valueLabel("anything"), "anything");
    EXPECT_EQ(mediaLabel("audio"), "Voice message");
    EXPECT_EQ(mediaLabel("sticker"), "sticker");
    EXPECT_EQ(kindLabel("image"), "Photos");
    EXPECT_EQ(catLabel("whatsapp"), "WhatsApp");
    EXPECT_EQ(catLabel("sms"), "Messages");
    EXPECT_EQ(colLabel("calendar", "title"), "Event");
    EXPECT_EQ(colLabel("notes", "title"), "Title");
    EXPECT_EQ(colLabel("photos", "datetime"), l10n::tr().reportColTakenOn());
    EXPECT_EQ(colLabel("safari", "url"), "URL");
    EXPECT_EQ(colLabel("safari", "other"), "other");
    // Only a stored placeholder is swapped for a label in the language shown; words written beside
    // an attachment stay as they are.
    EXPECT_EQ(messageDisplayText(stored::voiceMessage, {medium("audio")}), "Voice message");
    EXPECT_EQ(messageDisplayText("hi", {medium("audio")}), "hi");
    EXPECT_EQ(messageDisplayText("Fichier", {medium("sticker")}), "Fichier");
}

}  // namespace

// Folded texts built in slices and joined answer as one buffer would: rows across the slices'
// boundaries, hits in every slice, needles that span a row end matching nothing across rows.
TEST(ReportRows, FoldedTextsJoinedFromSlicesScanAsOne)
{
    const QStringList texts = {"alpha", "", "beta gamma", "gamma", "delta", "alphabet", "x"};
    const int sliceEnds[] = {2, 3, 6, 7};  // slices [0,2) [2,3) [3,6) [6,7), one left empty
    std::vector<FoldedTexts> slices(4);
    // Runs on from slice to slice instead of restarting at 0, so the texts are spread in their
    // order and each lands in one slice.
    int row = 0;
    for (size_t s = 0; s < slices.size(); ++s) {
        for (; row < sliceEnds[s]; ++row)
            slices[s].append(texts[row]);
    }
    // An empty slice must add no row and shift none of the others.
    slices.push_back(FoldedTexts());
    FoldedTexts joined;
    joined.join(slices);

    ASSERT_EQ(joined.rows(), texts.size());
    for (int r = 0; r < texts.size(); ++r)
        EXPECT_EQ(joined.row(r).toString(), texts[r]) << r;
    struct Case {
        QString needle;
        // One entry for each text, 1 where the needle occurs in it.
        std::vector<char> hits;
    };
    const Case cases[] = {
        {"alpha", {1, 0, 0, 0, 0, 1, 0}},
        {"gamma", {0, 0, 1, 1, 0, 0, 0}},
        {"a", {1, 0, 1, 1, 1, 1, 0}},
        {QString("a") + FoldedTexts::kRowEnd + "b", {0, 0, 0, 0, 0, 0, 0}},
        {"zz", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Zeros to begin with, so that a row the scan does not mark compares as a miss.
        std::vector<char> hits(texts.size(), 0);
        joined.scan(c.needle, hits);
        EXPECT_EQ(hits, c.hits) << qPrintable(c.needle);
    }
}
