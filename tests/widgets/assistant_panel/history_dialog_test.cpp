/*
 * Runs the history dialog on entry files written for each test and checks its search, selection,
 * deletion, layout and handling of unreadable files. Entries are saved before the dialog opens,
 * because it loads them on opening, and tests wait for loading to end before they read the list.
 * Confirmations open as one more dialog on the same host, so confirm() answers the one on top.
 * Deletions finish later, and tests wait for the dialog's entries to change before looking at the
 * disk.
 */
#include "assistant_test_support.h"

#include "widgets/assistant_panel/confirm_dialog.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>

namespace lumaret::test {
namespace {

class HistoryDialogTest : public AssistantFixture {
protected:
    // Three entries, the newest first: "c" (WhatsApp), "b", "a".
    void storeThree()
    {
        const auto entry = [&](const char *id, qint64 seconds, const char *cat, const char *title,
                               const char *question, const char *answer) {
            // The time is passed in microseconds: 1'700'000'300 seconds becomes
            // 1'700'000'300'000'000. The key is derived from the id, so "c" belongs to
            // conversation "key-c".
            AiHistoryEntry e = historyEntry({backupPath, cat, QString("key-") + id, title, ""},
                                            question, answer, "", {}, seconds * 1'000'000);
            // Fixed ids let the tests name an entry directly.
            e.id = id;
            return e;
        };
        // The list is saved newest first, in the same order as the times. Waiting here ensures
        // that the file is written before a dialog reads it.
        await(AiHistory::_save(backupPath,
                               {entry("c", 1'700'000'300, "whatsapp", "Famille", "Qui vient ?", "Tout le monde"),
                                entry("b", 1'700'000'200, "sms", "Agence", "Le bail ?", "Loyer de mars payé"),
                                entry("a", 1'700'000'100, "sms", "Jean", "Bonjour ?", "Salut")}));
    }

    HistoryDialog *openHistory()
    {
        // The request is built only for its callback, which records the opened conversation in
        // `shown`; no service is involved.
        showAiHistory(&window, backupPath, request(nullptr).onShowInThread);
        HistoryDialog *d = historyDialog();
        EXPECT_NE(d, nullptr);
        // EXPECT_NE does not stop the function, so the condition tests d again. A missing dialog
        // then ends in a timeout and a null result, not a crash.
        EXPECT_TRUE(QTest::qWaitFor([&] { return d && !d->loading(); }, 5000));
        return d;
    }

    // Answers the confirmation on top of the dialogs.
    void confirm(bool yes)
    {
        // The assertion leaves only this helper, and needs it to return void; the calling test
        // goes on.
        auto *alert = host->top() ? dynamic_cast<ConfirmDialog *>(host->top()->content()) : nullptr;
        ASSERT_NE(alert, nullptr);
        (yes ? alert->confirmButton() : alert->cancelButton())->click();
    }

    static QStringList idsOf(const QList<AiHistoryEntry> &entries)
    {
        QStringList ids;
        for (const AiHistoryEntry &e : entries)
            ids << e.id;
        return ids;
    }
};

TEST_F(HistoryDialogTest, TheSearchNarrowsTheListButNotTheCount)
{
    storeThree();
    HistoryDialog *d = openHistory();
    EXPECT_EQ(d->subtitle(), l10n::tr().assistantHistorySubtitle(3));
    EXPECT_EQ(d->list()->model()->rowCount(), 3);
    EXPECT_EQ(d->current()->id, "c");  // the newest is selected first

    d->select("a");
    // Outer spaces and case are ignored, and the match is in the answer of "b", "Loyer de mars
    // payé".
    d->setSearch("  LOYER ");
    EXPECT_EQ(idsOf(d->shown()), QStringList({"b"}));
    EXPECT_EQ(d->list()->model()->rowCount(), 1);
    EXPECT_EQ(d->subtitle(), l10n::tr().assistantHistorySubtitle(3));
    // The selection is hidden: the detail shows the first shown entry, the selection stays.
    EXPECT_EQ(d->current()->id, "b");
    EXPECT_EQ(d->selectedId(), "a");
    d->setSearch("nothing like it");
    EXPECT_TRUE(d->noMatchShown());
    // "a" comes back because the search never replaced the selection, it only hid it.
    d->setSearch("");
    EXPECT_EQ(d->current()->id, "a");
}

// At the window's minimum size the two panes share the dialog's width: the list narrows and the
// detail wraps, so that nothing of the entry runs past the dialog's right edge.
TEST_F(HistoryDialogTest, TheDetailFitsTheDialogAtTheMinimumSize)
{
    // This replaces the fixture's English until the end of the test.
    const ScopedLanguage french{QStringLiteral("fr")};
    window.resize(900, 600);
    const auto entry = historyEntry(
        {backupPath, "sms", "key-a", "Lucía Rossi", ""},
        "Quelles sont les dates importantes et les promesses faites dans cette conversation ?",
        "# Résumé\n- **Lucía Rossi** propose de se retrouver samedi [#1]\n- Un paiement de 120 € est "
        "évoqué pour le loyer de mars, avec un rappel le lendemain et une longue phrase",
        "34 messages analysés", {}, 1'700'000'000'000'000);
    await(AiHistory::_save(backupPath, {entry}));
    HistoryDialog *d = openHistory();
    ASSERT_NE(d, nullptr);
    // The layout gets time to settle before widths are measured.
    QTest::qWait(50);
    EXPECT_LE(d->width(), 900);
    EXPECT_EQ(test::cutSideways(d), QStringList());
    EXPECT_TRUE(d->openButton()->isVisible());
}

// At 900x600 in French the list opens as it stays: rows as wide as the list's viewport beside the
// vertical scroll bar, nothing to scroll sideways, from its first frame to after a click.
TEST_F(HistoryDialogTest, TheListOpensAsItStaysAtTheMinimumSize)
{
    const ScopedLanguage french{QStringLiteral("fr")};
    window.resize(900, 600);
    QList<AiHistoryEntry> entries;
    // Each entry is one minute later than the one before and goes to the front, so the list is
    // newest first: entries[2] holds question 197. Two hundred rows are enough to need the
    // vertical scroll bar.
    for (int i = 0; i < 200; ++i)
        entries.prepend(historyEntry({backupPath, "sms", "key-a", "Lucía Rossi", ""},
                                     QStringLiteral("Quelles sont les dates importantes, question %1 ?").arg(i),
                                     "Réponse", "34 messages analysés", {},
                                     1'700'000'000'000'000 + qint64(i) * 60'000'000));
    await(AiHistory::_save(backupPath, entries));
    // Declared before the watcher, which captures it by reference: paint events may arrive while
    // showAiHistory() is still running and d is null.
    HistoryDialog *d = nullptr;
    // The layout is described as one string, so the first frame and later ones compare in a single
    // check and a failure prints all four values.
    const auto look = [&] {
        const QListView *list = d->list();
        return QStringLiteral("sideways bar: %1, vertical bar: %2, row %3 wide in %4")
            .arg(list->horizontalScrollBar()->isVisible())
            .arg(list->verticalScrollBar()->isVisible())
            .arg(list->visualRect(list->model()->index(0, 0)).width())
            .arg(list->viewport()->width());
    };
    // The watcher must exist before the dialog opens, or it would miss the first frame. Paints
    // outside the list, or while loading, return nothing and leave it waiting; the first
    // description is then kept.
    const FirstPaint first([&](QWidget *painted) -> std::optional<QString> {
        if (d && !d->loading() && d->list()->isAncestorOf(painted))
            return look();
        return std::nullopt;
    });
    showAiHistory(&window, backupPath, {});
    d = historyDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.seen().has_value(); }, 5000));
    // %1 occurs twice and arg() replaces both, so the row has to be exactly as wide as the
    // viewport. The flags print as 0 and 1.
    const QString settled = QStringLiteral("sideways bar: 0, vertical bar: 1, row %1 wide in %1")
                                .arg(d->list()->viewport()->width());
    EXPECT_EQ(first.seen(), settled);
    const QRect third = d->list()->visualRect(d->list()->model()->index(2, 0));
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list.
    QTest::mouseClick(d->list()->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(d->current()->question, entries[2].question);
    QTest::qWait(50);
    EXPECT_EQ(look(), settled);
}

TEST_F(HistoryDialogTest, DeletingAsksFirstThenSelectsTheNewestLeft)
{
    storeThree();
    HistoryDialog *d = openHistory();
    d->select("c");
    d->deleteCurrent();
    confirm(false);
    // The count is read back from storage, which shows that a refusal deleted nothing there
    // either.
    EXPECT_EQ(await(AiHistory::load(backupPath)).size(), 3);

    d->deleteCurrent();
    confirm(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->entries().size() == 2; }, 5000));
    // With "c" gone, "b" is the newest entry left.
    EXPECT_EQ(d->selectedId(), "b");
    EXPECT_EQ(idsOf(await(AiHistory::load(backupPath))), QStringList({"b", "a"}));
}

TEST_F(HistoryDialogTest, ClearingShowsTheEmptyStateWithoutItsButton)
{
    storeThree();
    HistoryDialog *d = openHistory();
    // isVisibleTo() tells whether the button is hidden within the dialog, whatever the state of
    // the window around it.
    EXPECT_TRUE(d->clearButton()->isVisibleTo(d));
    d->clearAll();
    confirm(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->entries().isEmpty(); }, 5000));
    EXPECT_EQ(d->page(), "empty");
    EXPECT_FALSE(d->clearButton()->isVisibleTo(d));
    // The file takes its name from the last part of the backup path. Clearing removes it rather
    // than leaving an empty list.
    EXPECT_FALSE(QFile::exists(AiHistory::_dir() + "/00008030-001A.json"));
}

// The texts of the dialog's labels now shown, wrapped ones as their markup.
QString shownLabels(const QWidget *dialog)
{
    // Labels hidden within the dialog are skipped, so the text of a state not on screen cannot
    // satisfy a check. The separator keeps neighbouring texts from running together.
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->isVisibleTo(dialog))
            texts << label->text();
    }
    return texts.join(u'|');
}

// A history of which nothing could be read says so and where it went, never "no questions asked
// yet"; one with a bad entry shows the others and says how many were left out, and where.
TEST_F(HistoryDialogTest, AHistoryNotReadWholeSaysSoAndWhereItWasKeptAside)
{
    auto *snacks = new SnackBarHost(&window);
    const QString file = AiHistory::_file(backupPath);
    // The message shows the path with the platform's separators, so the expected path is converted
    // too.
    const QString aside = QDir::toNativeSeparators(file + ".unreadable");
    // Nothing has been saved yet, so the folder must be made before a file is written into it
    // directly.
    QDir().mkpath(AiHistory::_dir());
    writeAll(file, "not json");
    HistoryDialog *d = openHistory();
    EXPECT_EQ(d->page(), "unreadable");
    EXPECT_EQ(d->subtitle(), l10n::tr().assistantHistoryUnreadableTitle());
    const QString shown = shownLabels(d);
    // The label holds markup, so the expected text is escaped in the same way before the search.
    EXPECT_TRUE(shown.contains(l10n::tr().assistantHistoryUnreadableText(aside).toHtmlEscaped()))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(l10n::tr().assistantHistoryEmptyTitle().toHtmlEscaped()));
    EXPECT_EQ(readAll(file + ".unreadable"), "not json");
    host->top()->close();
    QTest::qWait(50);

    // Removing the folder drops both the bad file and its copy, so the second half starts without
    // either.
    QDir(AiHistory::_dir()).removeRecursively();
    storeThree();
    QByteArray text = readAll(file);
    text.insert(1, R"({"id":"x","at":"2024-03-01T10:00:00.000","question":"\ud800"},)");
    writeAll(file, text);
    d = openHistory();
    EXPECT_EQ(d->page(), "entries");
    EXPECT_EQ(idsOf(d->entries()), QStringList({"c", "b", "a"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownSnackText(*snacks).isEmpty(); }, 5000));
    EXPECT_EQ(shownSnackText(*snacks), l10n::tr().assistantHistorySomeKeptAside(1, aside));
    // The copy is the whole file as it was read, good entries included, not just the entry left
    // out.
    EXPECT_EQ(readAll(file + ".unreadable"), text);
}

TEST_F(HistoryDialogTest, OpeningAConversationClosesEveryDialogAndShowsItWithoutADay)
{
    storeThree();
    // The request holds a plain pointer to the service, which therefore has to outlive the dialog.
    auto service = client();
    AssistantDialog *assistant = open(request(service.get()));
    ASSERT_NE(assistant, nullptr);
    assistant->historyButton()->click();
    HistoryDialog *d = historyDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->loading(); }, 5000));
    EXPECT_EQ(host->depth(), 2);
    d->select("c");
    d->openButton()->click();
    // One click closes the history and the assistant beneath it, with no waiting in between.
    EXPECT_EQ(host->depth(), 0);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].cat, "whatsapp");
    EXPECT_EQ(shown[0].key, "key-c");
    EXPECT_FALSE(shown[0].day.has_value());
    // The future returned when the assistant was opened must finish too, although the closing came
    // from another dialog.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.isFinished(); }, 2000));
}

}  // namespace
}  // namespace lumaret::test
