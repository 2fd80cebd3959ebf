#pragma once

#include <QCoreApplication>
#include <QWidget>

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

}  // namespace lumaret::test
