/*
 * Checks the message patterns from parsing to finished text: a pattern is parsed against a list of
 * declared parameters, then formatted with a locale and one value per parameter. Correct patterns
 * run through a table of languages and numbers, malformed ones through a second table that stops
 * at parsing, because the error has to come before any value is known. Single tests cover select,
 * mixed parameters, the wording of an error and characters that have no special meaning. The tests
 * share only constants, so they can run in any order.
 */
#include "l10n/message_format.h"

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// The parameter's type, not the pattern, decides on thousands separators: 12345 in German becomes
// "12.345" with this list and "12345" with kPlainCount.
const QList<ParamSpec> kCount = {{QStringLiteral("count"), ParamType::GroupedInt}};
const QList<ParamSpec> kPlainCount = {{QStringLiteral("count"), ParamType::Int}};

// Values in args are matched to params by position, so both must have the same order. A malformed
// text throws MessageFormatError out of here and fails the calling test.
QString formatIn(const char *lang, const QString &text, const QList<ParamSpec> &params,
                 const std::vector<MessageValue> &args)
{
    const MessageLocale locale(QString::fromLatin1(lang));
    return MessagePattern::parse(text, params).format(locale, args);
}

struct FormatCase {
    const char *name;
    const char *lang;
    const char *text;
    // Picks the parameter list: true for kCount, false for kPlainCount.
    bool grouped;
    int n;
    // UTF-16, so that a row can spell the narrow no-break space U+202F that French puts between
    // groups of digits.
    const char16_t *expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of the struct's raw bytes.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

// In "{{count} conversation}" the first brace opens the branch and the second an argument inside
// it, so the number is written by the chosen branch.
const char *kConversations =
    "{count, plural, one {{count} conversation} other {{count} conversations}}";
// The one and other forms read the same, so rows with this text only tell the zero form from the
// rest.
const char *kChosen = "{count, plural, zero {None selected} one {{count} selected} other {{count} selected}}";
// The one form spells its 1 and ignores the value: French puts 0 in "one" and so gives "il y a 1
// an" for 0, while German takes other and gives "il y a 0 ans".
const char *kYears = "{count, plural, one {il y a 1 an} other {il y a {count} ans}}";

// Plural forms and number writing in the languages whose rules differ: French and Portuguese put
// 0 in "one", German and English do not; a zero form wins for 0 everywhere; a million is "many"
// in French and Portuguese and takes the other form.
const FormatCase kFormatCases[] = {
    {"EnZeroIsOther", "en", kConversations, true, 0, u"0 conversations"},
    {"EnOne", "en", kConversations, true, 1, u"1 conversation"},
    {"FrZeroIsOne", "fr", kConversations, true, 0, u"0 conversation"},
    {"FrOne", "fr", kConversations, true, 1, u"1 conversation"},
    {"FrTwo", "fr", kConversations, true, 2, u"2 conversations"},
    {"FrMillionGrouped", "fr", kConversations, true, 1000000, u"1\u202F000\u202F000 conversations"},
    {"PtZeroIsOne", "pt", kConversations, true, 0, u"0 conversation"},
    {"PtTwo", "pt", kConversations, true, 2, u"2 conversations"},
    {"PtMillion", "pt", kConversations, true, 1000000, u"1.000.000 conversations"},
    {"DeZeroIsOther", "de", kConversations, true, 0, u"0 conversations"},
    {"DeOne", "de", kConversations, true, 1, u"1 conversation"},
    {"DeGrouped", "de", kConversations, true, 12345, u"12.345 conversations"},
    {"EnGrouped", "en", kConversations, true, 12345, u"12,345 conversations"},
    {"EsFourDigitsGrouped", "es", kConversations, true, 1234, u"1.234 conversations"},
    {"FrGroupedNarrowSpace", "fr", kConversations, true, 12345, u"12\u202F345 conversations"},
    {"ItGrouped", "it", kConversations, true, 1234, u"1.234 conversations"},
    {"BelowThousandUngrouped", "de", kConversations, true, 999, u"999 conversations"},
    {"NegativeGrouped", "en", kConversations, true, -1234, u"-1,234 conversations"},
    {"PlainNotGrouped", "de", kConversations, false, 12345, u"12345 conversations"},
    {"PlainNegative", "fr", kConversations, false, -5, u"-5 conversations"},
    {"ZeroFormInFrench", "fr", kChosen, false, 0, u"None selected"},
    {"ZeroFormInPortuguese", "pt", kChosen, false, 0, u"None selected"},
    {"ZeroFormInEnglish", "en", kChosen, false, 0, u"None selected"},
    {"OneFormAfterZero", "en", kChosen, false, 1, u"1 selected"},
    {"LiteralOneFrZero", "fr", kYears, false, 0, u"il y a 1 an"},
    {"LiteralOneDeZero", "de", kYears, false, 0, u"il y a 0 ans"},
    {"LiteralOneFrTwenty", "fr", kYears, false, 21, u"il y a 21 ans"},
};

class FormatTable : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, WritesTheExpectedText)
{
    const FormatCase &c = GetParam();
    const QList<ParamSpec> params = c.grouped ? kCount : kPlainCount;
    EXPECT_EQ(formatIn(c.lang, QString::fromUtf8(c.text), params, {c.n}),
              QString::fromUtf16(c.expected));
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Golden, FormatTable, testing::ValuesIn(kFormatCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MessageFormat, SelectTakesTheExactCaseElseOther)
{
    const QList<ParamSpec> params = {{QStringLiteral("kind"), ParamType::Text}};
    const QString text = QStringLiteral("{kind, select, audio {voice} image {photo} other {{kind}}}");
    const MessagePattern pattern = MessagePattern::parse(text, params);
    const MessageLocale en(QStringLiteral("en"));
    EXPECT_EQ(pattern.format(en, {QStringLiteral("audio")}), u"voice");
    EXPECT_EQ(pattern.format(en, {QStringLiteral("image")}), u"photo");
    // Case counts: "Audio" is not audio, so other is taken and writes the argument itself. The
    // null string below goes the same way and leaves an empty text.
    EXPECT_EQ(pattern.format(en, {QStringLiteral("Audio")}), u"Audio");
    EXPECT_EQ(pattern.format(en, {QString()}), u"");
    // The other branch is listed too, and the comparison depends on the order of the list.
    EXPECT_EQ(pattern.selectCases(0), (QStringList{QStringLiteral("audio"), QStringLiteral("image"), QStringLiteral("other")}));
}

TEST(MessageFormat, JoinsLiteralsAndParametersInAnyOrder)
{
    // The declared order differs from the order in the text, where who comes first. Values follow
    // the declaration: 1 is count, 5000 is total, "A" is who.
    const QList<ParamSpec> params = {{QStringLiteral("count"), ParamType::GroupedInt},
                                     {QStringLiteral("total"), ParamType::GroupedInt},
                                     {QStringLiteral("who"), ParamType::Text}};
    const QString text = QStringLiteral(
        "{who}: {count, plural, one {{count} message} other {{count} messages}} (of {total})\n");
    const MessagePattern pattern = MessagePattern::parse(text, params);
    EXPECT_EQ(pattern.format(MessageLocale(QStringLiteral("en")), {1, 5000, QStringLiteral("A")}),
              u"A: 1 message (of 5,000)\n");
    // Indexes into params in ascending order, though the text meets them as 2, 0, 1; count appears
    // several times but is reported once.
    EXPECT_EQ(pattern.usedParams(), (QList<int>{0, 1, 2}));
}

struct MalformedCase {
    const char *name;
    const char *text;
};

void PrintTo(const MalformedCase &c, std::ostream *os)
{
    *os << c.name;
}

// Each text is meant to break a single rule, so that a row fails when that rule is no longer
// enforced.
const MalformedCase kMalformed[] = {
    {"UnclosedArgument", "Hello {count"},
    {"StrayClosingBrace", "Hello count}"},
    {"EmptyArgument", "Hello {}"},
    {"UndeclaredParameter", "Hello {name}"},
    {"PluralWithoutOther", "{count, plural, one {x}}"},
    {"UnknownPluralForm", "{count, plural, few {x} other {y}}"},
    {"RepeatedForm", "{count, plural, one {x} one {y} other {z}}"},
    {"PluralOnText", "{kind, plural, other {x}}"},
    {"SelectOnNumber", "{count, select, other {x}}"},
    {"SelectWithoutOther", "{kind, select, a {x}}"},
    {"UnknownArgumentKind", "{count, choice, other {x}}"},
    {"MissingComma", "{count plural, other {x}}"},
    {"BranchWithoutBraces", "{count, plural, other x}"},
    {"UnclosedBranch", "{count, plural, other {x}"},
    {"NoBranches", "{count, plural, }"},
};

class MalformedTable : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTable, IsRejected)
{
    // Both names are declared, so rows using count or kind are not rejected merely for an unknown
    // name. The two types let PluralOnText and SelectOnNumber pair a keyword with the wrong type.
    const QList<ParamSpec> params = {{QStringLiteral("count"), lumaret::ParamType::Int},
                                     {QStringLiteral("kind"), lumaret::ParamType::Text}};
    EXPECT_THROW(MessagePattern::parse(QString::fromUtf8(GetParam().text), params),
                 MessageFormatError);
}

INSTANTIATE_TEST_SUITE_P(Errors, MalformedTable, testing::ValuesIn(kMalformed),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MessageFormat, ErrorNamesTheFaultAndItsPlace)
{
    try {
        // With no parameters declared, any name is an error.
        MessagePattern::parse(u"ab {nope}", {});
        FAIL() << "no error";
    } catch (const MessageFormatError &e) {
        // The place counts from 0 and points just past the name: in "ab {nope}" the brace is at 3,
        // the name fills 4 to 7, and 8 is the closing brace.
        EXPECT_STREQ(e.what(), "undeclared parameter \"nope\" at 8 in \"ab {nope}\"");
    }
}

TEST(MessageFormat, ApostrophesAndHashesAreLiteral)
{
    // Some message syntaxes quote with apostrophes and replace # by the number inside a plural.
    // Here both stay as typed: the # before the plural and the one in its branch meet as "##", and
    // only {count} becomes 1234.
    const QString text = QStringLiteral("'{count}' isn't #{count, plural, other {# {count}}}");
    EXPECT_EQ(formatIn("en", text, kPlainCount, {1234}), u"'1234' isn't ## 1234");
}

}  // namespace
}  // namespace lumaret
