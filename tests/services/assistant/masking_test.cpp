/*
 * Checks how MaskTables replaces names and numbers with labels such as Personne A, and how
 * unmaskText puts the names back. Registering participants fills the tables, and the order of
 * registration picks each label and settles conflicts between terms. A name word shared by two
 * participants goes to the newer one, while a number goes to the older one whose digits end it.
 * Both directions work in a single pass, so text just put in is not matched again.
 */
#include "services/assistant/assistant_masking.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

TEST(AliasLabel, LettersThenALetterWithACount)
{
    // The first 26 labels use a bare letter. From 26 on the letter stays A and the count is n -
    // 25, so 26 gives A1 and 100 gives A75.
    const QList<std::pair<int, QString>> cases = {
        {0, QStringLiteral("Personne A")},   {1, QStringLiteral("Personne B")},
        {25, QStringLiteral("Personne Z")},  {26, QStringLiteral("Personne A1")},
        {27, QStringLiteral("Personne A2")}, {100, QStringLiteral("Personne A75")},
    };
    for (const auto &[n, label] : cases)
        EXPECT_EQ(MaskTables::aliasLabel(n), label) << n;
}

// The participants of one conversation, in the order they were seen.
MaskTables conversationTables()
{
    // The order matters: these eight get the labels A to H, and the expected texts below depend on
    // it. Moving or inserting a participant shifts the labels of those after it.
    MaskTables tables;
    tables.registerParticipant(QStringLiteral("+33612345678"), QStringLiteral("Jean Dupont"));
    tables.registerParticipant(QStringLiteral("marie@example.org"),
                               QStringLiteral("Marie-Claire (Boulot)"));
    tables.registerParticipant(QStringLiteral("0611223344"), QStringLiteral("Al Benali"));
    tables.registerParticipant(QStringLiteral("0655667788"), QStringLiteral("0655667788"));
    // The first letter lies outside the basic plane and takes two UTF-16 units, so word boundaries
    // must be judged on whole code points rather than single QChars.
    tables.registerParticipant(QStringLiteral("+447700900123"),
                               QStringLiteral("\U0001D4D0lice Zo\u00EB"));
    tables.registerParticipant(QStringLiteral("paul@example.org"),
                               QStringLiteral("paul@example.org"));
    // Both words of this name also occur in the replacements, "Personne" in the labels and
    // "numéro" in "[numéro]", so a second pass over masked text would damage it.
    tables.registerParticipant(QStringLiteral("x"), QStringLiteral("Personne Numéro"));
    // Starts with a word that already belongs to the first participant, to make two terms compete
    // at the same place.
    tables.registerParticipant(QStringLiteral("jp"), QStringLiteral("Jean-Pierre"));
    return tables;
}

struct MaskCase {
    const char *name;
    QString text;
    QString masked;
};

TEST(Masking, NamesAndNumbersBecomeAliases)
{
    const MaskTables tables = conversationTables();
    ASSERT_EQ(tables.aliases().size(), 8);
    // Numbers match by their last digits: +33612345678 and 06.12.34.56.78 share 612345678, so both
    // spellings give Personne A. A run that fits no participant becomes "[numéro]", as the eight
    // digits of 2024-03-05 do, while the six digits of 06 12 34 are too few and stay. Names match
    // whole words in any case, and a digit, an underscore or a combining mark next to a name
    // prevents the match.
    const QList<MaskCase> cases = {
        {"a name word", QStringLiteral("Jean viendra"), QStringLiteral("Personne A viendra")},
        {"any case", QStringLiteral("JEAN et jean"), QStringLiteral("Personne A et Personne A")},
        {"whole words only", QStringLiteral("Jeanne et Jeannot_"),
         QStringLiteral("Jeanne et Jeannot_")},
        {"digit glued to a name", QStringLiteral("Jean2 Dupont"),
         QStringLiteral("Jean2 Personne A")},
        {"hyphenated piece", QStringLiteral("Marie-Claire arrive"),
         QStringLiteral("Personne B arrive")},
        {"piece in parentheses", QStringLiteral("au boulot!"), QStringLiteral("au Personne B!")},
        {"two letters never", QStringLiteral("Al et Benali"), QStringLiteral("Al et Personne C")},
        {"international", QStringLiteral("+33 6 12 34 56 78"), QStringLiteral("Personne A")},
        {"dotted", QStringLiteral("appelle le 06.12.34.56.78 ce soir"),
         QStringLiteral("appelle le Personne A ce soir")},
        {"dashed", QStringLiteral("06-12-34-56-78"), QStringLiteral("Personne A")},
        {"plain", QStringLiteral("(0612345678)"), QStringLiteral("(Personne A)")},
        {"ten digits key", QStringLiteral("0611 223 344"), QStringLiteral("Personne C")},
        {"name given as a number", QStringLiteral("+33 6 55 66 77 88"),
         QStringLiteral("Personne D")},
        {"unknown number", QStringLiteral("07 98 76 54 32"), QStringLiteral("[numéro]")},
        {"a date reads as a number", QStringLiteral("le 2024-03-05 à 10h"),
         QStringLiteral("le [numéro] à 10h")},
        {"too short for a number", QStringLiteral("code 06 12 34"),
         QStringLiteral("code 06 12 34")},
        {"address as the name", QStringLiteral("écris à paul@example.org."),
         QStringLiteral("écris à Personne F.")},
        {"letter outside the basic plane", QStringLiteral("merci \U0001D4D0lice et zoË"),
         QStringLiteral("merci Personne E et Personne E")},
        {"astral letter before", QStringLiteral("\U0001D4D1\U0001D4D0lice"),
         QStringLiteral("\U0001D4D1\U0001D4D0lice")},
        {"combining mark after", QStringLiteral("Jean\u0301"), QStringLiteral("Jean\u0301")},
        {"replacements are not masked again", QStringLiteral("Jean et numéro 0700000001"),
         QStringLiteral("Personne A et Personne G [numéro]")},
        {"earlier term wins an overlap", QStringLiteral("Jean-Pierre"),
         QStringLiteral("Personne A-Pierre")},
        {"nothing to mask", QString(), QString()},
    };
    for (const MaskCase &c : cases)
        EXPECT_EQ(tables.mask(c.text), c.masked) << c.name;
}

TEST(Masking, ASharedWordBelongsToTheLastParticipantWhoHasIt)
{
    MaskTables tables;
    EXPECT_EQ(tables.registerParticipant(QStringLiteral("a"), QStringLiteral("Jean Dupont")),
              "Personne A");
    EXPECT_EQ(tables.registerParticipant(QStringLiteral("b"), QStringLiteral("Jean Martin")),
              "Personne B");
    // Each word is replaced by itself, so a full name gives two labels. Jean now points to the
    // second participant while Dupont still points to the first, hence the mixed pair.
    EXPECT_EQ(tables.mask(QStringLiteral("Jean Dupont, Jean Martin")),
              "Personne B Personne A, Personne B Personne B");
    // A key seen before keeps its alias and adds nothing.
    EXPECT_EQ(tables.registerParticipant(QStringLiteral("a"), QStringLiteral("Autre Nom")),
              "Personne A");
    EXPECT_EQ(tables.aliases().size(), 2);
    EXPECT_EQ(tables.mask(QStringLiteral("Autre")), "Autre");
}

TEST(Masking, ANumberTakesTheFirstParticipantWhoseDigitsItEndsWith)
{
    MaskTables tables;
    // The number 0912345678 ends with 12345678 from this key and with 912345678 from the next one.
    // The longer match does not win; the order of registration does.
    tables.registerParticipant(QStringLiteral("12345678"), QStringLiteral("Un"));
    tables.registerParticipant(QStringLiteral("+33 9 12 34 56 78"), QStringLiteral("Deux"));
    // Both end the number; the older term wins.
    EXPECT_EQ(tables.mask(QStringLiteral("0912345678")), "Personne A");
    // Fewer than six digits in a key make no term.
    tables.registerParticipant(QStringLiteral("12-345"), QStringLiteral("Trois"));
    // The digits 9999912345 do end with 12345, but that key has only five, so the number is masked
    // as an unknown one.
    EXPECT_EQ(tables.mask(QStringLiteral("99 99 912 345")), "[numéro]");
}

TEST(Unmasking, EachLabelGetsItsOwnNameBackLongestFirst)
{
    MaskTables tables;
    // Forty participants go past the 26 bare letters, so some labels are prefixes of others. The
    // one- and two-digit keys are too short to make number terms.
    for (int i = 0; i < 40; ++i)
        tables.registerParticipant(QString::number(i), QStringLiteral("Nom%1").arg(i));
    const AliasList &aliases = tables.aliases();
    ASSERT_EQ(aliases.at(36).first, "Personne A11");
    // If Personne A were tried first, Personne A12 would turn into "Nom012" instead of Nom37.
    EXPECT_EQ(unmaskText(QStringLiteral("Personne A12, Personne A1 et Personne A ; Moi."), aliases),
              "Nom37, Nom26 et Nom0 ; Moi.");
}

TEST(Unmasking, ANamePutBackIsNotReadAgain)
{
    // The first name is itself the second label: a second pass, or replacing one label after the
    // other, would turn both into Bob.
    const AliasList aliases = {{QStringLiteral("Personne A"), QStringLiteral("Personne B")},
                               {QStringLiteral("Personne B"), QStringLiteral("Bob")}};
    EXPECT_EQ(unmaskText(QStringLiteral("Personne A et Personne B"), aliases), "Personne B et Bob");
    // Unlike masking, putting names back respects case, so a lower-case label is left as it is.
    EXPECT_EQ(unmaskText(QStringLiteral("personne a"), aliases), "personne a");
}

}  // namespace
}  // namespace lumaret
