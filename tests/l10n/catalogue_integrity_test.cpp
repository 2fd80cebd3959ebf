#include "l10n/app_localizations.h"
#include "l10n/catalogue_texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// Every combination of sample values of one key: each int sample for all int parameters at once,
// and each select case (plus an unknown value) for the text parameters.
std::vector<std::vector<MessageValue>> sampleArgs(const CatalogueKeySpec &keySpec,
                                                  const QStringList &cases)
{
    std::vector<std::vector<MessageValue>> out;
    QStringList texts = cases;
    texts << QStringLiteral("sample") << QString();
    for (const int n : {0, 1, 2, 3, 5, 11, 21, 101, 1234, 1000000, -1}) {
        for (const QString &text : texts) {
            std::vector<MessageValue> args;
            for (const ParamSpec &p : keySpec.params) {
                if (p.type == ParamType::Text)
                    args.emplace_back(text);
                else
                    args.emplace_back(n);
            }
            out.push_back(std::move(args));
        }
    }
    return out;
}

QStringList allSelectCases(const MessagePattern &pattern, const CatalogueKeySpec &keySpec)
{
    QStringList cases;
    for (int i = 0; i < keySpec.params.size(); ++i)
        cases += pattern.selectCases(i);
    return cases;
}

class CatalogueIntegrity : public testing::TestWithParam<const char *> {};

TEST_P(CatalogueIntegrity, FileHoldsExactlyTheDeclaredKeys)
{
    const QString lang = QString::fromLatin1(GetParam());
    const QJsonObject texts = QJsonDocument::fromJson(CatalogueTexts::resourceData(lang)).object();
    QSet<QString> declared;
    for (const CatalogueKeySpec &keySpec : catalogueKeys())
        declared.insert(keySpec.name);
    for (const QString &key : texts.keys())
        EXPECT_TRUE(declared.contains(key)) << "undeclared key " << key.toStdString();
    EXPECT_EQ(texts.size(), static_cast<qsizetype>(catalogueKeys().size()));
    EXPECT_EQ(catalogueKeys().size(), static_cast<std::size_t>(kCatalogueKeyCount));
}

// The device tools come from Debian's package, from 1.3.0 on: no text sends the user to Homebrew
// or asks for a later release than the one that works.
TEST_P(CatalogueIntegrity, DeviceToolTextsSayWhatHoldsOnDebian)
{
    const QString lang = QString::fromLatin1(GetParam());
    const QJsonObject texts = QJsonDocument::fromJson(CatalogueTexts::resourceData(lang)).object();
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        const QString text = it.value().toString();
        EXPECT_FALSE(text.contains(QStringLiteral("homebrew"), Qt::CaseInsensitive) ||
                     text.contains(QStringLiteral("brew install")) ||
                     text.contains(QStringLiteral("brew upgrade")))
            << it.key().toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("1.4.0"))) << it.key().toStdString();
    }
}

// Loading parses every text against its declared parameters: presence, syntax, plural only on
// numbers, select only on text, an other case everywhere.
TEST_P(CatalogueIntegrity, EveryTextUsesEveryParameterAndFormatsCleanly)
{
    const QString lang = QString::fromLatin1(GetParam());
    const CatalogueTexts texts(lang, CatalogueTexts::resourceData(lang));
    const CatalogueTexts english(QStringLiteral("en"),
                                 CatalogueTexts::resourceData(QStringLiteral("en")));
    for (const CatalogueKeySpec &keySpec : catalogueKeys()) {
        SCOPED_TRACE(keySpec.name.toStdString());
        const auto key = static_cast<CatalogueKey>(&keySpec - catalogueKeys().data());
        const MessagePattern &pattern = texts.pattern(key);
        QList<int> all;
        for (int i = 0; i < keySpec.params.size(); ++i)
            all.append(i);
        EXPECT_EQ(pattern.usedParams(), all);
        const QStringList cases = allSelectCases(pattern, keySpec);
        EXPECT_EQ(QSet<QString>(cases.begin(), cases.end()),
                  [&] {
                      const QStringList en = allSelectCases(english.pattern(key), keySpec);
                      return QSet<QString>(en.begin(), en.end());
                  }());
        for (const auto &args : sampleArgs(keySpec, cases)) {
            const QString text = pattern.format(texts.locale(), args);
            EXPECT_FALSE(text.trimmed().isEmpty() && keySpec.params.isEmpty());
            EXPECT_FALSE(text.contains(u'{') || text.contains(u'}')) << text.toStdString();
        }
    }
}

// Numbers that are not a count of things: codes, percentages, amounts written with a unit symbol,
// labels and positions ("3 of 5"), and limits the program sets. Their texts need no plural.
const QSet<QString> kNotCounts = {
    QStringLiteral("backupFailed:code"),
    QStringLiteral("backupFailedWithError:code"),
    QStringLiteral("backupRestoreFailed:code"),
    QStringLiteral("backupRestoreFailedWithError:code"),
    QStringLiteral("commonDatabaseDamaged:code"),
    QStringLiteral("commonDatabaseFailed:code"),
    QStringLiteral("commonDatabaseUnending:code"),
    QStringLiteral("deviceToolTimedOut:seconds"),
    QStringLiteral("detailsBatteryPercent:percent"),
    QStringLiteral("homePercent:percent"),
    QStringLiteral("assistantCitationNumber:number"),
    QStringLiteral("assistantCitationTitle:number"),
    QStringLiteral("evidencePdfNumber:number"),
    QStringLiteral("evidencePdfPage:pageNumber"),
    QStringLiteral("evidenceCapturing:current"),
    QStringLiteral("evidenceCapturing:total"),
    QStringLiteral("evidenceSelectionTooLarge:maxMegabytes"),
    QStringLiteral("evidenceSelectionTooMany:max"),
    QStringLiteral("reportListTruncated:shown"),
};

// Counts that no word of their text agrees with ("All 12", "Export (3)", "3 / 10 files" for the
// 3): their key still carries a plural, but a form for every number is enough.
const QSet<QString> kNothingAgrees = {
    QStringLiteral("photosFilterAll:count"),
    QStringLiteral("photosFilterPhotos:count"),
    QStringLiteral("photosFilterVideos:count"),
    QStringLiteral("photosExportSelected:count"),
    QStringLiteral("photosExportProgress:done"),
    QStringLiteral("photosExportCounter:done"),
    QStringLiteral("reportTableExportProgress:done"),
    QStringLiteral("evidenceShown:shown"),
    QStringLiteral("evidenceShown:total"),
    QStringLiteral("assistantMessagesAnalyzedPartial:total"),
};

// The forms of every plural on parameter param, nested ones included.
void collectPluralForms(const MessagePattern::Nodes &nodes, int param, QSet<QString> &forms,
                        int &plurals)
{
    for (const MessagePattern::Node &node : nodes) {
        if (node.kind == MessagePattern::Node::Kind::Plural && node.param == param) {
            ++plurals;
            for (const MessagePattern::Branch &b : node.branches)
                forms.insert(b.name);
        }
        for (const MessagePattern::Branch &b : node.branches)
            collectPluralForms(b.nodes, param, forms, plurals);
    }
}

// A count is written through a plural whose forms the language's rules pick: one and other
// wherever a word agrees with the number, and the number itself in the text for 0, 1 and 2 (a
// "one" form that spells 1 would say 1 for 0 in French and Portuguese), save a zero form's own
// words.
TEST_P(CatalogueIntegrity, CountsTakeTheLanguagesPluralForms)
{
    const QString lang = QString::fromLatin1(GetParam());
    const CatalogueTexts texts(lang, CatalogueTexts::resourceData(lang));
    QSet<QString> listed = kNotCounts + kNothingAgrees;
    for (const CatalogueKeySpec &keySpec : catalogueKeys()) {
        SCOPED_TRACE(keySpec.name.toStdString());
        const auto key = static_cast<CatalogueKey>(&keySpec - catalogueKeys().data());
        const MessagePattern &pattern = texts.pattern(key);
        int keyPlurals = 0;
        bool takesCount = false;
        for (int i = 0; i < keySpec.params.size(); ++i) {
            const ParamSpec &param = keySpec.params[i];
            const QString name = keySpec.name + u':' + param.name;
            listed.remove(name);
            if (param.type == lumaret::ParamType::Text || kNotCounts.contains(name))
                continue;
            SCOPED_TRACE(param.name.toStdString());
            takesCount = true;
            QSet<QString> forms;
            collectPluralForms(pattern.nodes(), i, forms, keyPlurals);
            if (!kNothingAgrees.contains(name)) {
                EXPECT_TRUE(forms.contains(QStringLiteral("one"))) << "no singular";
            }
            for (const int n : {0, 1, 2, 21}) {
                if (n == 0 && forms.contains(QStringLiteral("zero")))
                    continue;
                std::vector<MessageValue> args;
                for (int j = 0; j < keySpec.params.size(); ++j) {
                    if (keySpec.params[j].type == lumaret::ParamType::Text)
                        args.emplace_back(QStringLiteral("T"));
                    else
                        args.emplace_back(j == i ? n : 7);
                }
                const QString text = pattern.format(texts.locale(), args);
                EXPECT_TRUE(text.contains(QString::number(n))) << n << ": " << text.toStdString();
            }
        }
        if (takesCount) {
            EXPECT_GT(keyPlurals, 0) << "a count without a plural";
        }
    }
    // Every exception names a real parameter: a renamed key cannot slip out of the check.
    EXPECT_TRUE(listed.isEmpty()) << listed.values().join(u' ').toStdString();
}

TEST_P(CatalogueIntegrity, CatalogueObjectCarriesItsLanguage)
{
    const auto catalogue = lookupAppLocalizations(QString::fromLatin1(GetParam()));
    EXPECT_EQ(catalogue->localeName, QString::fromLatin1(GetParam()));
}

// These texts become file and folder names inside the folder the user picked: a separator would
// send a file elsewhere or fail to write it. The arguments are clean, so any separator is the text's.
TEST_P(CatalogueIntegrity, FileAndFolderNamesHoldNoSeparators)
{
    const auto t = lookupAppLocalizations(QString::fromLatin1(GetParam()));
    const QString x = QStringLiteral("x");
    const QStringList names = {
        t->reportFileNoDate(),          t->reportFileWordFile(),
        t->reportFileWordMedia(),       t->reportFileWordPhoto(),
        t->reportFileWordReceived(),    t->reportFileWordSent(),
        t->reportFileWordVideo(),       t->reportFileWordVoice(),
        t->reportCaptureFileName(x),    t->reportCaptureFileNameDay(x, x),
        t->reportMediaFolderAll(x),     t->reportMediaFolderConvo(x, x),
        t->photosExportFolder(x),       t->evidencePdfFileName(),
    };
    for (const QString &name : names) {
        EXPECT_FALSE(name.trimmed().isEmpty());
        EXPECT_FALSE(name.contains(u'/') || name.contains(u':') || name.contains(u'\\'))
            << name.toStdString();
    }
}

// The evidence PDF splits these at "|" into its table's column titles.
TEST_P(CatalogueIntegrity, ColumnTitlesKeepTheirNumber)
{
    const auto t = lookupAppLocalizations(QString::fromLatin1(GetParam()));
    const QStringList index = t->evidencePdfColumns().split(u'|');
    const QStringList notes = t->evidencePdfNotesColumns().split(u'|');
    EXPECT_EQ(index.size(), 8);
    EXPECT_EQ(notes.size(), 4);
    for (const QString &title : index + notes)
        EXPECT_FALSE(title.trimmed().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, CatalogueIntegrity,
                         testing::Values("de", "en", "es", "fr", "it", "pt"),
                         [](const auto &info) { return std::string(info.param); });

TEST(CatalogueIntegrity, TestedLanguagesAreTheSupportedOnes)
{
    QStringList codes;
    for (const QStringView code : kSupportedLanguages)
        codes.append(code.toString());
    EXPECT_EQ(codes.join(u','), u"de,en,es,fr,it,pt");
}

}  // namespace
}  // namespace lumaret
