#pragma once

#include <QCoreApplication>
#include <QWidget>

#include "screens/report/report_rows.h"
#include "screens/report/report_screen.h"
#include "support/fixture_backup.h"
#include "support/sample_backup.h"
#include "widgets/ui/ui_test_support.h"

// The report screen's tests on a backup in the real layout, and their renders.
namespace lumaret::test {

// A plain sample backup of 60 SMS and 30 WhatsApp messages (and the other categories) in
// folder; returns the folder that holds its catalogue.
inline QString writeSmallSampleBackup(const QString &folder) {
    FixtureBackup b(folder);
    b.writeInfo("Fixture Phone", "17.4", "2024-05-01T10:00:00Z");
    b.writeManifestPlist(false);
    SampleSize size;
    size.smsMessages = 60;
    size.whatsappMessages = 30;
    writeSampleBackup(b, size);
    return b.dir();
}

// Saves a render when LUMARET_RENDER_DIR is set, for looking at the screen by eye.
inline void maybeSave(QWidget *w, const QString &name) {
    const QString dir = qEnvironmentVariable("LUMARET_RENDER_DIR");
    if (dir.isEmpty())
        return;
    QCoreApplication::processEvents();
    renderAt2x(w, AppColorsX::c(w).background).save(dir + "/" + name + ".png");
}

// A report screen over data, without reading a backup, shown in a light host at a desktop size;
// its captures of one message wait only briefly unless told otherwise.
struct ShownReport {
    explicit ShownReport(ReportData data, MessageCaptureTiming timing = {10, 10})
    {
        installColors(&host, AppColors::light());
        ReportScreen::Setup setup{.path = "/nowhere", .deviceName = "Test Phone", .onBack = [] {},
                                  .captureTiming = timing, .load = false};
        screen = std::make_unique<ReportScreen>(std::move(setup), &host);
        host.resize(1100, 720);
        screen->resize(1100, 720);
        host.show();
        screen->applyLoaded(indexOf(std::move(data)));
    }
    QWidget host;
    std::unique_ptr<ReportScreen> screen;
};

}  // namespace lumaret::test
