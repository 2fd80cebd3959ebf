/*
 * Opens the device details dialog in a window with a modal host and checks what it shows while
 * loading, with rows, without rows and after a failure. Harness gives the dialog a fetch callback
 * that records the udid and returns a result the test settles later. A test therefore opens the
 * dialog, answers or fails the pending call, pumps the events and only then reads the widgets. The
 * answers come from battery() and everyField(), and the row counts the tests expect follow from
 * them.
 */
#include "workflow_fakes.h"

#include "screens/home/details.h"
#include "services/device/tool_locator.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_tiles.h"

#include <QAbstractButton>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using test::Pending;

struct Harness {
    Harness()
    {
        window.resize(800, 760);
        installColors(&window, AppColors::light());
        host = new ModalHost(&window);
        window.show();
    }
    // Finds the dialog through the host's top route after pumping. Returns null when no route is
    // open or its content has another type. The fetch is still unsettled on return, which is why
    // the gauge test can see Loading first.
    DeviceDetailsDialog *open()
    {
        // The callback keeps a pointer to this harness, so the harness has to outlive the dialog
        // and stay where it was built.
        showDeviceDetails(&window, QStringLiteral("UDID-1"), QStringLiteral("Test iPhone"),
                          [this](const QString &udid) {
                              asked.append(udid);
                              return pending.start();
                          });
        test::WorkflowRig::pump();
        ModalRoute *route = host->top();
        return route ? dynamic_cast<DeviceDetailsDialog *>(route->content()) : nullptr;
    }
    test::EnglishTexts english;
    QWidget window;
    ModalHost *host;
    Pending<DeviceDetailSections> pending;
    QStringList asked;
};

// Two battery rows and one system row, which make the three rows the gauge test counts whatever
// the level says.
DeviceDetailSections battery(const QString &level)
{
    DeviceDetailSections d;
    d.battery = {{QStringLiteral("Niveau"), level}, {QStringLiteral("En charge"), QStringLiteral("Oui")}};
    d.system = {{QStringLiteral("Version"), QStringLiteral("17.4")}};
    return d;
}

TEST(DeviceDetails, BatteryGaugeTurnsRedAtTwentyPerCent)
{
    struct Case {
        QString level;
        std::optional<int> parsed;
    };
    // 20 and 21 sit on the two sides of the colour limit, and are written with and without a space
    // before the percent sign. "n/a" holds no number, so it has to leave the level unset, with no
    // meter, instead of giving 0.
    const Case cases[] = {{"20 %", 20}, {"21%", 21}, {"n/a", std::nullopt}, {"", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level.toStdString());
        Harness h;
        DeviceDetailsDialog *dialog = h.open();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->shown(), DeviceDetailsDialog::Shown::Loading);
        h.pending.answer(battery(c.level));
        test::WorkflowRig::pump();
        EXPECT_EQ(dialog->shown(), DeviceDetailsDialog::Shown::Details);
        EXPECT_EQ(dialog->batteryLevel(), c.parsed);
        const auto meters = test::widgetsOf<Meter>(dialog);
        Meter *meter = meters.isEmpty() ? nullptr : meters.first();
        EXPECT_EQ(meter != nullptr, c.parsed.has_value());
        if (meter) {
            EXPECT_DOUBLE_EQ(meter->value(), *c.parsed / 100.0);
            const QImage image = meter->grab().toImage();
            // Sampled two pixels from the left edge at mid-height, where the fill has to be
            // present even at 20 %, a fifth of the width. Twenty itself must give the danger
            // colour, and 21 the success colour.
            const QColor drawn = image.pixelColor(2, image.height() / 2);
            const QColor expected = *c.parsed > 20 ? AppColors::light().success : AppColors::light().danger;
            EXPECT_TRUE(std::abs(drawn.red() - expected.red()) < 24 &&
                        std::abs(drawn.green() - expected.green()) < 24)
                << drawn.name().toStdString();
        }
        // The rows follow in every case, the level row included, and only the last is "last".
        EXPECT_EQ(test::widgetsOf<KeyValueRow>(dialog).size(), 3);
    }
}

// Fills 5 battery, 3 storage, 8 hardware and 6 system rows, 22 in all, the number the scrolling
// test asserts. Adding a label here means changing that number.
DeviceDetailSections everyField()
{
    const auto rows = [](std::initializer_list<const char16_t *> labels) {
        DetailRows out;
        for (const char16_t *label : labels)
            out.append({QString::fromUtf16(label), QStringLiteral("value")});
        return out;
    };
    DeviceDetailSections d;
    d.battery = rows({u"Niveau", u"En charge", u"Capacité max", u"Cycles de charge", u"État"});
    d.storage = rows({u"Utilisé", u"Libre", u"Total"});
    d.hardware = rows({u"Nom", u"Modèle", u"N° de modèle", u"Couleur", u"N° de série",
                       u"Architecture", u"Adresse Wi-Fi", u"Adresse Bluetooth"});
    d.system = rows({u"Version iOS", u"Build", u"Numéro de téléphone", u"Région",
                     u"Fuseau horaire", u"Baseband"});
    // A readable level in place of "value" lets the gauge appear too, so the scrolling test runs
    // with it present.
    d.battery[0].second = QStringLiteral("80 %");
    return d;
}

TEST(DeviceDetails, EveryRowCanBeScrolledToInTheWindowGiven)
{
    for (const QSize window : {QSize(900, 600), QSize(900, 420), QSize(1280, 900)}) {
        SCOPED_TRACE(window.height());
        Harness h;
        h.window.resize(window);
        DeviceDetailsDialog *dialog = h.open();
        h.pending.answer(everyField());
        test::WorkflowRig::pump();
        auto *scroll = dialog->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        // The list ends inside the dialog, and the dialog inside the window.
        const QRect shown = QRect(QPoint(0, 0), h.window.size());
        const QRect dialogRect(dialog->mapTo(&h.window, QPoint(0, 0)), dialog->size());
        EXPECT_TRUE(shown.contains(dialogRect));
        const QRect viewport(scroll->viewport()->mapTo(&h.window, QPoint(0, 0)),
                             scroll->viewport()->size());
        EXPECT_TRUE(dialogRect.contains(viewport));

        // The last row's place is read after this jump, since scrolling moves the rows while the
        // viewport measured above stays put.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const auto rows = test::widgetsOf<KeyValueRow>(dialog);
        ASSERT_EQ(rows.size(), 22);
        const QRect last(rows.last()->mapTo(&h.window, QPoint(0, 0)), rows.last()->size());
        EXPECT_TRUE(viewport.contains(last))
            << "last row " << last.top() << "-" << last.bottom() << ", list ends at "
            << viewport.bottom();
    }
}

TEST(DeviceDetails, EmptySectionsShowOnlyTheNotice)
{
    Harness h;
    DeviceDetailsDialog *dialog = h.open();
    h.pending.answer(DeviceDetailSections{});
    test::WorkflowRig::pump();
    EXPECT_EQ(dialog->shown(), DeviceDetailsDialog::Shown::Empty);
    EXPECT_EQ(test::widgetsOf<KeyValueRow>(dialog).size(), 0);
    const auto notices = test::widgetsOf<Notice>(dialog);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0]->findChild<QLabel *>()->text().contains(u"No information"));
}

TEST(DeviceDetails, AFailureIsShownAndAClosedDialogDropsTheAnswer)
{
    Harness h;
    DeviceDetailsDialog *dialog = h.open();
    EXPECT_EQ(h.asked, QStringList{"UDID-1"});
    h.pending.fail(std::runtime_error("lockdown refused"));
    test::WorkflowRig::pump();
    EXPECT_EQ(dialog->shown(), DeviceDetailsDialog::Shown::Error);
    EXPECT_TRUE(test::labelTexts(dialog).contains(u"Error: lockdown refused"));

    // A second harness plays the late answer: the dialog is closed while its fetch is unsettled,
    // and the answer arrives afterwards. The depth has to stay 0, so the answer must not bring a
    // dialog back.
    Harness closing;
    closing.open();
    closing.window.findChild<QAbstractButton *>(QStringLiteral("detailsClose"))->click();
    test::WorkflowRig::pump();
    EXPECT_EQ(closing.host->depth(), 0);
    closing.pending.answer(battery(QStringLiteral("50 %")));
    test::WorkflowRig::pump();  // nothing left to rebuild, nothing breaks
    EXPECT_EQ(closing.host->depth(), 0);
}

// A device tool that is missing or too old is said with its own title and text (and the command
// that mends it), not as a bare error line.
TEST(DeviceDetails, AMissingOrTooOldToolIsSaidWithItsOwnTitle)
{
    const QString missing = QStringLiteral("'ideviceinfo' not found.");
    const QString old = QStringLiteral("libimobiledevice 1.2.0 found, but 1.3.0 is needed.");
    struct Case {
        const char *name;
        ToolError error;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"missing", ToolError(ToolError::Kind::Missing, QStringLiteral("Tools missing"), missing),
         QStringLiteral("Tools missing"), missing},
        {"too old", ToolError(ToolError::Kind::TooOld, QStringLiteral("Tools too old"), old),
         QStringLiteral("Tools too old"), old},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        DeviceDetailsDialog *dialog = h.open();
        ASSERT_NE(dialog, nullptr);
        h.pending.fail(c.error);
        test::WorkflowRig::pump();
        EXPECT_EQ(dialog->shown(), DeviceDetailsDialog::Shown::Error);
        const auto *title = dialog->findChild<QLabel *>(QStringLiteral("toolProblemTitle"));
        const auto *text = dialog->findChild<QLabel *>(QStringLiteral("toolProblemText"));
        ASSERT_TRUE(title && text);
        EXPECT_EQ(title->text(), c.title);
        // Looks for the escaped text inside the label, not for equality, because the label may say
        // more than the error's text. Neither sample holds a character that toHtmlEscaped()
        // changes, so both are searched for as written.
        EXPECT_TRUE(text->text().contains(c.text.toHtmlEscaped())) << qPrintable(text->text());
        EXPECT_FALSE(test::labelTexts(dialog).contains(u"Error:"));
    }
}

}  // namespace
}  // namespace lumaret
