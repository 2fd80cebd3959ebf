/*
 * Checks what AiPayload::prepare makes of a conversation: which messages fit the budget, what ids,
 * authors and masked texts the rows carry, and what the stats say. The small builders at the top
 * make messages that go through prepare together with the conversation's key and title. That key
 * and title form the first participant, so they give Personne A even when there are no messages.
 * Rows hold masked text, while byId leads back to the original messages by the same ids.
 */
#include "services/assistant/assistant_payload.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

namespace lumaret {

// Readable rows in failure messages (found by argument-dependent lookup).
void PrintTo(const AiRow &row, std::ostream *os)
{
    *os << '[' << row.id << ", " << row.day.toStdString() << ", " << row.author.toStdString()
        << ", " << row.text.toStdString() << ']';
}

namespace {

using test::ScopedTimeZone;

// Without a handle and a name the message is credited to the conversation's own participant, as
// row 4 of the authors test shows.
AiMessage received(const char *datetime, const QString &text, const QString &handle = {},
                   const QString &name = {})
{
    return {QString::fromUtf8(datetime), QStringLiteral("reçu"), handle, name, text};
}

AiMessage sent(const char *datetime, const QString &text)
{
    return {QString::fromUtf8(datetime), QStringLiteral("envoyé"), {}, {}, text};
}

// Only the length differs between messages, so the budget alone decides what is kept. The x's
// match no term from the "k" and "Titre" used below, so masking does not change the lengths.
QList<AiMessage> sized(const QList<qsizetype> &lengths)
{
    QList<AiMessage> messages;
    for (const qsizetype length : lengths)
        messages.append(sent("2024-03-04 09:00:00", QString(length, QLatin1Char('x'))));
    return messages;
}

TEST(PayloadBudget, TheNewestMessagesThatFitAreKept)
{
    // Each message costs its length plus kMessageOverhead, so two of this size use up the budget
    // exactly and one more character pushes the older one out.
    constexpr qsizetype half = AiPayload::kBudget / 2 - AiPayload::kMessageOverhead;
    struct Case {
        const char *name;
        QList<qsizetype> lengths;
        qsizetype truncated;
    };
    // The last two cases place the limit for a single message: kBudget - 40 characters fit and
    // kBudget - 39 do not. Counting starts at the newest and stops at the first that does not fit,
    // so the short messages of 1 and 2 are dropped with it.
    const QList<Case> cases = {
        {"exactly the budget fits", {half, half}, 0},
        {"one unit over drops the older", {half + 1, half}, 1},
        {"a newest message over the budget drops all", {1, 2, AiPayload::kBudget - 39}, 3},
        {"the newest alone at the budget", {5, AiPayload::kBudget - 40}, 1},
    };
    for (const Case &c : cases) {
        const AiPayload payload = AiPayload::prepare(sized(c.lengths), "k", "Titre");
        EXPECT_EQ(payload.truncated(), c.truncated) << c.name;
        EXPECT_EQ(payload.messages().size(), c.lengths.size() - c.truncated) << c.name;
        EXPECT_EQ(payload.stats().isEmpty(), payload.messages().isEmpty()) << c.name;
    }
}

TEST(PayloadBudget, IdsKeepThePlaceInTheWholeConversation)
{
    QList<qsizetype> lengths(10, 10);
    // This is the message with id 4. Ids 10 down to 5 are kept, then the walk stops there, so 1 to
    // 3 are dropped too although they would fit: four in all.
    lengths[3] = AiPayload::kBudget;
    const AiPayload payload = AiPayload::prepare(sized(lengths), "k", "Titre");
    EXPECT_EQ(payload.truncated(), 4);
    ASSERT_EQ(payload.messages().size(), 6);
    EXPECT_EQ(payload.messages().first().id, 5);
    EXPECT_EQ(payload.messages().last().id, 10);
    EXPECT_EQ(payload.byId().keys().size(), 6);
    EXPECT_FALSE(payload.byId().contains(4));
}

TEST(Payload, EmptyConversation)
{
    const AiPayload payload = AiPayload::prepare({}, "+33612345678", "Jean");
    EXPECT_TRUE(payload.messages().isEmpty());
    EXPECT_EQ(payload.stats(), "");
    EXPECT_EQ(payload.truncated(), 0);
    EXPECT_EQ(payload.mask("Jean au 06 12 34 56 78"), "Personne A au Personne A");
}

TEST(Payload, AuthorsAliasesAndMaskedTexts)
{
    // Must live until the end of the test, so that the expected days and hours do not depend on
    // the machine's own time zone.
    const ScopedTimeZone pinned("Europe/Paris");
    const QString key = QStringLiteral("+33612345678");
    // Marc Petit is named in the first message and his number given in the second, before he
    // writes in the third. Both are still masked, so participants have to be registered from all
    // messages before any text is masked. Lina has only a name and the last sender only a handle;
    // each still gets a label.
    QList<AiMessage> messages = {
        received("2024-03-04 09:00:00", "Tu connais Marc Petit ?", key, "Jean Dupont"),
        sent("2024-03-04 09:12:00", "Oui, Jean. Il est au 07 11 22 33 44"),
        received("2024-03-04 09:13:00", "Salut, c'est Marc", "+33711223344", "Marc Petit"),
        received("2024-03-04 09:14:00", "Sans nom ni numéro"),
        received("2024-03-04 09:15:00", "Message vocal", {}, "Lina"),
        received("2024-03-04 09:16:00", "Coucou", "lina@example.org"),
    };
    // Index 2 becomes id 3. The reference and the unmasked text are read back through byId further
    // down.
    messages[2].ref = 77;
    const AiPayload payload = AiPayload::prepare(messages, key, "Jean Dupont");

    const QList<AiRow> expected = {
        {1, "2024-03-04 lun. 09:00", "Personne A", "Tu connais Personne B Personne B ?"},
        {2, "2024-03-04 lun. 09:12", "Moi", "Oui, Personne A. Il est au Personne B"},
        {3, "2024-03-04 lun. 09:13", "Personne B", "Salut, c'est Personne B"},
        {4, "2024-03-04 lun. 09:14", "Personne A", "Sans nom ni numéro"},
        {5, "2024-03-04 lun. 09:15", "Personne C", "Message vocal"},
        {6, "2024-03-04 lun. 09:16", "Personne D", "Coucou"},
    };
    EXPECT_EQ(payload.messages(), expected);
    const AliasList aliases = {{"Personne A", "Jean Dupont"},
                               {"Personne B", "Marc Petit"},
                               {"Personne C", "Lina"},
                               {"Personne D", "lina@example.org"}};
    EXPECT_EQ(payload.aliases(), aliases);
    EXPECT_EQ(payload.byId().value(3).ref, 77);
    EXPECT_EQ(payload.byId().value(3).text, "Salut, c'est Marc");
    EXPECT_EQ(payload.mask("Que veut Lina de marc ?"), "Que veut Personne C de Personne B ?");
    // Personne A counts two messages, the first and the fourth, which came without a sender; with
    // one for each of the four others that makes six.
    EXPECT_TRUE(payload.stats().startsWith(
        "- Période : du 2024-03-04 lun. 09:00 au 2024-03-04 lun. 09:16\n"
        "- Messages : 6 (Personne A 2, Moi 1, Personne B 1, Personne C 1, Personne D 1)\n"))
        << payload.stats().toStdString();
    EXPECT_TRUE(payload.stats().contains("- Pièces jointes : Message vocal 1\n"));
}

TEST(Payload, CopiesShareTheirTables)
{
    AiPayload copy = AiPayload::prepare({}, "k", "Zoé Martin");
    {
        const AiPayload original = AiPayload::prepare({}, "k", "Lucas Bernard");
        // The assignment replaces the tables made for Zoé Martin, and the original is destroyed
        // right after it. The copy must therefore keep the tables alive itself to know Lucas.
        copy = original;
    }
    EXPECT_EQ(copy.mask("Lucas"), "Personne A");
}

}  // namespace
}  // namespace lumaret
