// Every kind of dialog the window's dialog host shows keeps its title whole in the smallest
// window, in every language: the title wraps rather than being cut.
#include "l10n/app_localizations.h"
#include "screens/home/details.h"
#include "screens/home/password_dialog.h"
#include "screens/home/quit_question.h"
#include "screens/home/restore_dialog.h"
#include "services/assistant/assistant_payload.h"
#include "theme.h"
#include "widgets/assistant_panel/assistant_dialog.h"
#include "widgets/assistant_panel/citation_dialog.h"
#include "widgets/assistant_panel/confirm_dialog.h"
#include "widgets/assistant_panel/consent_dialog.h"
#include "widgets/assistant_panel/history_dialog.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/overlays/export_progress.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/photo_library/photo_export.h"

#include <QApplication>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// The smallest window (900 x 600) less its menu bar.
constexpr QSize kSmallestRoot(900, 570);

// Locale names as lookupAppLocalizations() takes them; both tests go through the whole list.
const char *const kLanguages[] = {"en", "fr", "de", "es", "it", "pt"};

// One dialog to try. The kind only labels failures, the title is the exact text searched for on
// screen, and open builds the dialog when called, so listing the entries creates no widgets.
struct TitledDialog {
    QString kind;
    QString title;
    std::function<ModalRoute *(ModalHost *host, QWidget *root)> open;
};

// Adapts a plain widget factory to the open signature, for dialogs that need neither the host nor
// the root to be built. Each call makes a new widget and opens it with default options.
std::function<ModalRoute *(ModalHost *, QWidget *)> showing(std::function<QWidget *()> make)
{
    return [make = std::move(make)](ModalHost *host, QWidget *) {
        return host->open(make(), ModalOptions{}, {});
    };
}

// Stands in for the device query with a future that is already finished and holds one empty
// result. The promise must be finished before it goes out of scope: destroying an unfinished one
// cancels its future.
QFuture<DeviceDetailSections> noDetails(const QString &)
{
    QPromise<DeviceDetailSections> promise;
    promise.start();
    promise.addResult(DeviceDetailSections{});
    promise.finish();
    return promise.future();
}

// The title of every dialog kind the window shows, in the current language.
QList<TitledDialog> everyDialog(const QString &folder)
{
    // Titles are read here, while some dialogs read their other texts when opened. The language
    // must therefore be set before this call and stay set until the entries have been opened.
    const AppLocalizations &t = l10n::tr();
    QList<TitledDialog> all;
    const std::pair<DeviceWorkKind, QString> quits[] = {
        {DeviceWorkKind::Backup, t.menuQuitBackupTitle()},
        {DeviceWorkKind::Restore, t.menuQuitRestoreTitle()},
        {DeviceWorkKind::Encryption, t.menuQuitEncryptionTitle()}};
    // The init capture copies the kind, as a structured binding can't be captured by name in
    // C++17, and the array is gone when the lambda runs.
    for (const auto &[kind, title] : quits)
        all.append({QStringLiteral("quit"), title,
                    showing([kind = kind] { return makeQuitQuestion(kind); })});
    const QString confirms[] = {t.homeIncompleteBadge(), t.homeDeleteBackupTitle(),
                                t.assistantDeleteTitle(), t.assistantClearTitle()};
    // These dialogs differ only in their title; body and button texts are shared, since only the
    // title is measured.
    for (const QString &title : confirms) {
        all.append({QStringLiteral("confirm"), title, showing([title] {
                         return new ConfirmDialog(title, l10n::tr().homeIncompleteRun(),
                                                  l10n::tr().homeRevealBackup());
                     })});
    }
    // Captured by value below, so each opening works on its own copy of the facts.
    RestoreFacts facts;
    facts.backup = {QStringLiteral("OLD"), QStringLiteral("/b"), QStringLiteral("Old iPhone"),
                    QStringLiteral("17.5.1"), QStringLiteral("2026-02-01T09:00:00Z"), 0, true,
                    BackupGap::None, QString(), std::nullopt, QString(), false};
    facts.targetName = QStringLiteral("iPhone");
    all.append({QStringLiteral("restore"), t.homeRestoreTitle(),
                showing([facts] { return new RestoreDialog(facts); })});
    // The texts live in a temporary list that ends with the loop, so the lambda keeps a copy.
    for (const PasswordDialogTexts &texts :
         {PasswordDialogTexts::unlock(), PasswordDialogTexts::encryptionOff()})
        all.append({QStringLiteral("password"), texts.title,
                    showing([texts] { return new PasswordDialog(texts); })});
    // This title is a device name, not a translation, so its length has no bound set by the
    // translators. A long one makes wrapping necessary.
    const QString phone = QStringLiteral("iPhone 15 Pro Max de Marie-Christine Delacroix-Beaumont");
    all.append({QStringLiteral("details"), phone, showing([phone] {
                    return new DeviceDetailsDialog(QStringLiteral("U"), phone, &noDetails);
                })});
    // The export dialog is opened through its own function, which takes the root, so the host
    // argument stays unused. The run is given an empty list and the progress text is empty; the
    // title is what counts. data() turns the returned handle into the plain pointer that open
    // promises.
    for (const QString &title : {t.photosExportTitle(), t.reportMediaExportTitle()}) {
        all.append({QStringLiteral("export"), title, [title, folder](ModalHost *, QWidget *root) {
                        auto *run = new PhotoExportRun(folder + QStringLiteral("/out"), {}, root);
                        const ExportProgressTexts texts{
                            title, [](int, int) { return QString(); }, l10n::tr().commonCancel()};
                        return openExportProgress(root, run, texts).data();
                    }});
    }
    // Has the same title as the assistant dialog below; the kind tells the two apart in a failure.
    all.append({QStringLiteral("consent"), t.assistantTitle(),
                showing([] { return new ConsentDialog; })});
    CitedMessages cited;
    // The key 3 must match both the number in the title and the one given to the dialog.
    cited.insert(3, {QStringLiteral("2024-03-04 09:00:00"), QStringLiteral("Bonjour"),
                     QStringLiteral("reçu")});
    all.append({QStringLiteral("citation"), t.assistantCitationTitle(3), showing([cited] {
                    return new CitationDialog(cited, 3, [](const QDateTime &) {});
                })});
    // The dialog takes the host as an argument, which showing() does not pass on, so the entry has
    // its own lambda.
    all.append({QStringLiteral("history"), t.assistantHistoryTitle(),
                [folder](ModalHost *host, QWidget *) {
                    return host->open(new HistoryDialog(folder, {}, host), ModalOptions{}, {});
                }});
    all.append({QStringLiteral("assistant"), t.assistantTitle(),
                [folder](ModalHost *host, QWidget *) {
                    // Built inside the lambda because the session is moved into the dialog; a
                    // captured one would be spent after the first opening.
                    AssistantSession session;
                    session.topic = {folder, QStringLiteral("sms"), QStringLiteral("+33600000000"),
                                     QStringLiteral("Jean"), QString()};
                    // The topic has to be filled first: the payload is prepared from its key and
                    // title.
                    session.payload = std::make_shared<const AiPayload>(AiPayload::prepare(
                        {{"2024-03-04 09:00:00", "reçu", "+33600000000", "Jean", "Bonjour"}},
                        session.topic.convoKey, session.topic.title));
                    session.handedIn = 1;
                    return host->open(new AssistantDialog(std::move(session), host),
                                      ModalOptions{}, {});
                }});
    all.append({QStringLiteral("evidence"), t.evidenceTitle(), [](ModalHost *host, QWidget *root) {
                    EvidenceBuilderSetup setup;
                    setup.snapshot = SnapshotSettings{};
                    // Its pages read their colours while it is built.
                    return host->open(new EvidenceDialog(std::move(setup), root), ModalOptions{},
                                      {});
                }});
    return all;
}

// The shown label whose text is `title`, or nullptr.
QLabel *titleLabel(QWidget *content, const QString &title)
{
    // Searches all levels below the content and needs an exact match. isVisibleTo() skips labels
    // hidden inside the dialog, such as those on a page that is not current, without depending on
    // whether the window itself is shown.
    for (QLabel *label : content->findChildren<QLabel *>()) {
        if (label->text() == title && label->isVisibleTo(content))
            return label;
    }
    return nullptr;
}

// Why the label does not show its whole text in the place it was given; empty when it does.
QString cutBy(const QLabel *label, const QWidget *frame)
{
    // A wrapping label can always fit its width by adding lines, so its height decides: text that
    // needs 60 px at the current width is cut in a label of 40.
    if (label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height())
            return QStringLiteral("needs %1 px of height, has %2")
                .arg(label->heightForWidth(label->width()))
                .arg(label->height());
    } else {
        // A label on one line is cut when its text is wider than the area inside the margins.
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        if (needed > label->contentsRect().width())
            return QStringLiteral("one line of %1 px in %2")
                .arg(needed)
                .arg(label->contentsRect().width());
    }
    // No box between the label and the dialog's frame cuts it off.
    for (const QWidget *box = label->parentWidget(); box; box = box->parentWidget()) {
        // The label's rectangle is mapped into each ancestor in turn, because a label of the right
        // size can still be clipped by a smaller box further out. The frame itself is checked
        // before the loop stops.
        const QRect inBox(label->mapTo(box, QPoint(0, 0)), label->size());
        if (!box->rect().contains(inBox))
            return QStringLiteral("outside ") + QString::fromLatin1(box->metaObject()->className());
        if (box == frame)
            break;
    }
    return {};
}

// Both tests change the application's language. The fixture looks up the current one by name
// beforehand and puts it back in the destructor, which also runs when an ASSERT leaves a test
// early.
class DialogTitles : public ::testing::Test {
protected:
    DialogTitles() : _previous(lookupAppLocalizations(l10n::tr().localeName)) {}
    ~DialogTitles() override { l10n::setTr(*_previous); }

    std::unique_ptr<AppLocalizations> _previous;
    // Gives the dialogs that take a folder an empty one, removed with the fixture.
    QTemporaryDir _folder;
};

TEST_F(DialogTitles, EveryDialogShowsItsWholeTitleInTheSmallestWindowInEveryLanguage)
{
    for (const char *language : kLanguages) {
        const auto texts = lookupAppLocalizations(QString::fromLatin1(language));
        // Must come before everyDialog(), which reads the titles in the current language.
        l10n::setTr(*texts);
        for (const TitledDialog &dialog : everyDialog(_folder.path())) {
            SCOPED_TRACE(qPrintable(QStringLiteral("%1 %2: %3")
                                        .arg(QLatin1String(language), dialog.kind, dialog.title)));
            // A new window for each dialog, so no route or size is carried over from the one
            // before.
            QWidget root;
            installColors(&root, AppColors::light());
            root.resize(kSmallestRoot);
            auto *host = new ModalHost(&root);
            // Shown before the dialog opens, so that the dialog is laid out in a visible window of
            // the final size.
            root.show();
            ModalRoute *route = dialog.open(host, &root);
            ASSERT_NE(route, nullptr);
            // Lets posted layout and resize events run; measuring earlier could read sizes from
            // before the layout.
            QApplication::processEvents();
            QLabel *label = titleLabel(route->content(), dialog.title);
            // Ends the whole test, as the checks below need the label. A cut title is only an
            // EXPECT, so the remaining dialogs and languages are still tried.
            ASSERT_NE(label, nullptr) << "no title shown";
            // The frame must lie wholly inside the route's area; cutBy() looks no further out than
            // the frame.
            EXPECT_TRUE(route->rect().contains(route->frame()->geometry()));
            EXPECT_EQ(cutBy(label, route->frame()), QString());
        }
    }
}

TEST_F(DialogTitles, TheQuitQuestionNamesTheWorkKeptRunningAndPromisesNoMissingCancel)
{
    // The text to keep is the English one and is compared only in that language.
    struct Case {
        DeviceWorkKind kind;
        const char *keep;
    };
    const Case cases[] = {{DeviceWorkKind::Backup, "Keep the backup running"},
                          {DeviceWorkKind::Restore, "Keep the restore running"},
                          {DeviceWorkKind::Encryption, "Keep the encryption change running"}};
    for (const char *language : kLanguages) {
        const auto texts = lookupAppLocalizations(QString::fromLatin1(language));
        l10n::setTr(*texts);
        // Collects the cancel texts of one language, to be compared with each other after the
        // loop.
        QStringList keeps;
        for (const Case &c : cases) {
            SCOPED_TRACE(language);
            SCOPED_TRACE(c.keep);
            QWidget root;
            installColors(&root, AppColors::light());
            root.resize(kSmallestRoot);
            auto *host = new ModalHost(&root);
            root.show();
            ConfirmDialog *question = makeQuitQuestion(c.kind);
            ModalRoute *route = host->open(question, ModalOptions{}, {});
            QApplication::processEvents();
            if (QLatin1String(language) == QLatin1String("en")) {
                EXPECT_EQ(question->cancelButton()->text(), QLatin1String(c.keep));
            }
            keeps << question->cancelButton()->text();
            for (QPushButton *button : {question->cancelButton(), question->confirmButton()}) {
                // A button narrower than its size hint would not have room for its text.
                EXPECT_GE(button->width(), button->sizeHint().width())
                    << qPrintable(button->text());
                // Full width is not enough: a button could still stick out of the frame, for
                // example when two long texts share a row.
                const QRect inFrame(button->mapTo(route->frame(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(route->frame()->rect().contains(inFrame)) << qPrintable(button->text());
            }
            // A bare "Continue" beside "Stop and quit" reads as going on with the quit.
            EXPECT_NE(question->cancelButton()->text().split(u' ').size(), 1);
            // An encryption switch has no Cancel while it works: the text promises none.
            if (c.kind == DeviceWorkKind::Encryption) {
                // Compares with the Cancel word of the language being tested, in all labels of the
                // question.
                for (const QLabel *label : question->findChildren<QLabel *>())
                    EXPECT_FALSE(label->text().contains(l10n::tr().commonCancel()))
                        << qPrintable(label->text());
            }
        }
        // If a translation used one text for two kinds of work, two entries would be left rather
        // than three.
        keeps.removeDuplicates();
        EXPECT_EQ(keeps.size(), 3) << "each kind of work is named";
    }
}

}  // namespace
}  // namespace lumaret
