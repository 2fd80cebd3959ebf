#include "evidence_test_support.h"
#include "widgets/evidence_panel/evidence_review_list.h"
#include "widgets/evidence_panel/evidence_review_view.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QPainter>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

// An explanation of about `chars` characters, the service's sentence said again and again.
QString longExplanation(int chars, int item)
{
    const QString sentence = QStringLiteral("Personne A annonce qu'il ne viendra pas samedi (%1) et "
                                            "menace de ne plus répondre si on insiste. ").arg(item);
    QString why;
    while (why.size() < chars)
        why += sentence;
    return why.trimmed();
}

// The review of flagged messages of one conversation, as the service answers them.
class EvidenceReviewTest : public test::EvidenceFixture {
protected:
    // One message per item, its text given or "Message n"; the items as the service words them.
    // `opened` sees the dialog before the run.
    EvidenceDialog *review(const QList<QJsonObject> &items, const QStringList &texts = {},
                           const std::function<void(EvidenceDialog *)> &opened = {})
    {
        EvidenceSource source{QStringLiteral("sms"), QStringLiteral("+33633333333"),
                              QStringLiteral("Luc"), {}};
        const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
        QJsonArray answer;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QByteArray when = start.addSecs(600 * i).toString("yyyy-MM-dd HH:mm:ss").toLatin1();
            const QByteArray text =
                i < texts.size() ? texts[i].toUtf8() : "Message " + QByteArray::number(i);
            source.messages.append(test::evidenceMessage(when.constData(), "reçu", text.constData(),
                                                         "+33633333333", "Luc"));
            QJsonObject item = items[i];
            item["id"] = int(i + 1);
            if (!item.contains("theme"))
                item["theme"] = "Menaces";
            if (!item.contains("why"))
                item["why"] = "Une phrase";
            answer.append(item);
        }
        server.route("/api/ai/evidence", test::LocalHttpServer::json(200, {{"items", answer}}));
        EvidenceBuilderSetup setup;
        setup.sources = {source};
        setup.preselected = {source.identity()};
        setup.snapshot = SnapshotSettings{};
        EvidenceDialog *dialog = openBuilder(std::move(setup));
        tester = std::make_unique<QAbstractItemModelTester>(dialog->reviewView()->list()->model());
        if (opened)
            opened(dialog);
        dialog->setGoal(QStringLiteral("x"));
        dialog->run();
        const bool shown = QTest::qWaitFor([&] { return dialog->state().step == EvidenceStep::Review; }, 10000);
        EXPECT_TRUE(shown);
        return dialog;
    }

    static bool waitMeasured(EvidenceReviewList *list)
    {
        return QTest::qWaitFor([&] { return list->reviewDelegate()->allMeasured(); }, 20000);
    }

    // Every row is as tall as its texts at the list's width, right under the one before it.
    static void expectExactRows(EvidenceReviewList *list)
    {
        const EvidenceReviewModel *model = list->reviewModel();
        const int width = list->viewport()->width();
        int top = list->visualRect(model->index(0)).top();
        for (int row = 0; row < model->rowCount(); ++row) {
            SCOPED_TRACE(row);
            const QRect rect = list->visualRect(model->index(row));
            ASSERT_EQ(rect.top(), top);
            ASSERT_EQ(rect.height(), list->reviewDelegate()->measuredHeight(model->itemAt(row), width));
            top = rect.bottom() + 1;
        }
    }

    std::unique_ptr<QAbstractItemModelTester> tester;
};

// The keep box answers a click and, on the current row, the space bar; the theme field edits the
// item's theme at once from a click or Return, and the search then finds the new theme only.
TEST_F(EvidenceReviewTest, KeepBoxesAndThemesAnswerTheMouseAndTheKeyboard)
{
    EvidenceDialog *dialog = review({QJsonObject{{"force", 3}}, QJsonObject{{"force", 2}},
                                     QJsonObject{{"force", 3}, {"theme", "Argent"}}});
    EvidenceReviewView *view = dialog->reviewView();
    EvidenceReviewList *list = view->list();
    const EvidenceReviewModel *model = list->reviewModel();
    const auto keep = [&] {
        QList<bool> out;
        for (const EvidenceItem &item : dialog->state().items)
            out.append(item.keep);
        return out;
    };
    ASSERT_EQ(keep(), (QList<bool>{true, false, true}));
    EXPECT_EQ(view->generateButton()->text(), QStringLiteral("Create the PDF (2 screenshots)"));

    // The box sits at the row's top left.
    const QRect second = list->visualRect(model->index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(10, 18));
    EXPECT_EQ(keep(), (QList<bool>{true, true, true}));
    EXPECT_EQ(model->index(1).data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(view->generateButton()->text(), QStringLiteral("Create the PDF (3 screenshots)"));
    // A click on the message text leaves the box alone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(120, 40));
    EXPECT_EQ(keep(), (QList<bool>{true, true, true}));

    list->setFocus();
    list->setCurrentIndex(model->index(2));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(keep(), (QList<bool>{true, true, false}));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(keep(), (QList<bool>{true, true, true}));
    // A click on a box makes its row the one the space bar toggles next.
    const QRect first = list->visualRect(model->index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.topLeft() + QPoint(10, 18));
    EXPECT_EQ(keep(), (QList<bool>{false, true, true}));
    EXPECT_EQ(list->currentIndex(), model->index(0));
    EXPECT_TRUE(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(keep(), (QList<bool>{true, true, true}));

    // The field sits at the row's top right.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.topRight() + QPoint(-60, 25));
    auto *editor = list->viewport()->findChild<QLineEdit *>(QStringLiteral("evidenceThemeEdit"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Menaces"));
    EXPECT_TRUE(first.contains(editor->geometry()));
    editor->end(false);
    QTest::keyClicks(editor, QStringLiteral(" graves"));
    EXPECT_EQ(dialog->state().items[0].theme, QStringLiteral("Menaces graves"));
    EXPECT_EQ(editor->cursorPosition(), editor->text().size());
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->viewport()->findChild<QLineEdit *>(); }, 5000));

    list->setCurrentIndex(model->index(2));
    QTest::keyClick(list, Qt::Key_Return);
    editor = list->viewport()->findChild<QLineEdit *>(QStringLiteral("evidenceThemeEdit"));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Loyer"));
    EXPECT_EQ(dialog->state().items[2].theme, QStringLiteral("Loyer"));

    dialog->setReviewSearch(QStringLiteral("graves"));
    EXPECT_EQ(dialog->shownItems(), (QList<qsizetype>{0}));
    dialog->setReviewSearch(QStringLiteral("argent"));
    EXPECT_TRUE(dialog->shownItems().isEmpty());
    EXPECT_FALSE(view->checkButton()->isEnabled());
    dialog->setReviewSearch(QStringLiteral("loyer"));
    EXPECT_EQ(dialog->shownItems(), (QList<qsizetype>{2}));
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(view->rowShown(2));
    EXPECT_FALSE(view->rowShown(0));

    // What a screen reader reads of a row: its line, text and explanation, and its box.
    const QModelIndex row = view->rowOf(2);
    EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("1/1/2024 08:20 · SMS · Luc\nMessage 2\nUne phrase"));
    EXPECT_TRUE(row.flags() & Qt::ItemIsUserCheckable);
}

// A long explanation is shown whole, its last line painted; a long message takes four lines at
// most.
TEST_F(EvidenceReviewTest, ExplanationsAreWholeAndMessagesFourLinesAtMost)
{
    const QString longText = longExplanation(3000, 99);
    EvidenceDialog *dialog = review({QJsonObject{{"why", longExplanation(3000, 0) + " Fin."}},
                                     QJsonObject{}, QJsonObject{}},
                                    {QStringLiteral("Court"), QStringLiteral("Court"), longText});
    EvidenceReviewList *list = dialog->reviewView()->list();
    const EvidenceReviewModel *model = list->reviewModel();
    ASSERT_TRUE(waitMeasured(list));
    expectExactRows(list);
    const int longWhy = list->visualRect(model->index(0)).height();
    const int plain = list->visualRect(model->index(1)).height();
    const int longMessage = list->visualRect(model->index(2)).height();
    const qreal whyLine = QFontMetricsF(uiFont(12)).lineSpacing();
    const qreal textLine = QFontMetricsF(uiFont(13.5)).lineSpacing();
    EXPECT_GT(longWhy, plain + 20 * whyLine);
    EXPECT_GE(longMessage, plain + 3 * textLine - 1);
    EXPECT_LE(longMessage, plain + 3 * textLine + 1);

    // The explanation's last line ("Fin.") is drawn above the rule that ends its row.
    // The row is taller than the list: scrolled so that its end shows at the list's bottom.
    QTest::qWait(50);
    list->verticalScrollBar()->setValue(list->visualRect(model->index(0)).bottom() + 1 -
                                        list->viewport()->height());
    QTest::qWait(50);
    const QRect rect = list->visualRect(model->index(0));
    ASSERT_LE(rect.bottom() + 1, list->viewport()->height());
    const QImage shot = list->viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const QColor background = shot.pixelColor(int(5 * scale), int((rect.bottom() - 3) * scale));
    int ink = 0;
    for (int y = rect.bottom() - 10 - int(whyLine); y < rect.bottom() - 8; ++y) {
        for (int x = 40; x < 200; ++x) {
            if (shot.pixelColor(int(x * scale), int(y * scale)) != background)
                ++ink;
        }
    }
    EXPECT_GT(ink, 20);
}

// How much ink each column of `band` holds against its first pixel, as shares of the whole, from
// the first column with ink.
QList<double> inkShares(const QImage &image, const QRect &band)
{
    const int background = image.pixelColor(band.topLeft()).lightness();
    QList<double> ink;
    double total = 0;
    for (int x = band.left(); x <= band.right(); ++x) {
        int column = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            column += std::max(0, background - image.pixelColor(x, y).lightness());
        if (column > 0 || !ink.isEmpty())
            ink.append(column);
        total += column;
    }
    for (double &share : ink)
        share /= std::max(total, 1.0);
    return ink;
}

// An explanation that opens with a Hebrew name is a sentence of the language shown: it runs left
// to right, the name first and the full stop last, as the same line laid out left to right.
TEST_F(EvidenceReviewTest, AnExplanationOpeningWithAHebrewNameRunsLeftToRight)
{
    const QString why = QStringLiteral("דוד כהן fixe un rendez-vous.");
    EvidenceDialog *dialog = review({QJsonObject{{"why", why}}}, {QStringLiteral("Court")});
    EvidenceReviewList *list = dialog->reviewView()->list();
    ASSERT_TRUE(waitMeasured(list));
    QTest::qWait(50);
    QImage shot = list->viewport()->grab().toImage();
    shot.setDevicePixelRatio(1);
    ASSERT_EQ(list->viewport()->devicePixelRatio(), 1);
    QFont font = uiFont(12);
    font.setItalic(true);
    const int line = int(std::ceil(QFontMetricsF(font).lineSpacing()));
    const QRect rect = list->visualRect(list->reviewModel()->index(0));
    const QRect band(0, rect.bottom() - 8 - line, list->viewport()->width(), line + 2);
    const QList<double> shown = inkShares(shot, band);

    QImage reference(band.size(), QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
        QTextLayout layout(why, font, &reference);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        layout.createLine().setLineWidth(band.width());
        layout.endLayout();
        QPainter painter(&reference);
        painter.setPen(Qt::black);
        layout.draw(&painter, QPointF(20, 1));
    }
    const QList<double> expected = inkShares(reference, reference.rect());
    double apart = 0;
    for (qsizetype x = 0; x < std::max(shown.size(), expected.size()); ++x)
        apart += std::abs(shown.value(x) - expected.value(x));
    // About 2% apart as drawn; the same glyphs laid out right to left are about 80% apart.
    EXPECT_LT(apart, 0.15);
}

// However long the explanations, taking them lays out only a few milliseconds' worth of rows at
// once; the others are measured over the next turns, and every row ends as tall as its texts, at
// the new width too when the window narrows.
TEST_F(EvidenceReviewTest, LongExplanationsAreMeasuredOverTurnsAndEndExact)
{
    constexpr int kCount = 300;
    QList<QJsonObject> items;
    for (int i = 0; i < kCount; ++i)
        items.append(QJsonObject{{"why", longExplanation(i % 3 ? 3000 : 40, i)}});
    // Looked at as the review is shown, in the same turn of the event loop as the reply.
    std::optional<bool> measuredAtOnce;
    EvidenceReviewList *list = nullptr;
    const auto atReview = [&](EvidenceDialog *dialog) {
        QObject::connect(dialog, &EvidenceDialog::stepChanged, dialog, [&, dialog](EvidenceStep step) {
            if (step != EvidenceStep::Review)
                return;
            list = dialog->reviewView()->list();
            list->visualRect(list->reviewModel()->index(0));  // the first pass
            measuredAtOnce = list->reviewDelegate()->allMeasured();
        });
    };
    review(items, {}, atReview);
    ASSERT_TRUE(measuredAtOnce.has_value());
    EXPECT_FALSE(*measuredAtOnce);
    ASSERT_TRUE(waitMeasured(list));
    expectExactRows(list);
    const int tall = list->visualRect(list->reviewModel()->index(1)).height();

    window.resize(800, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return list->visualRect(list->reviewModel()->index(1)).height() > tall;
    }, 5000));
    ASSERT_TRUE(waitMeasured(list));
    expectExactRows(list);
}

}  // namespace
}  // namespace lumaret
