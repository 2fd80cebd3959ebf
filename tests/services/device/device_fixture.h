#pragma once

#include "support/fake_tools.h"
#include "support/temp_home.h"

#include "l10n/app_localizations.h"
#include "services/device/device_backup.h"
#include "services/device/imobiledevice.h"

#include <gtest/gtest.h>

#include <QThread>

#include <sys/types.h>

#include <memory>

#include <ostream>

namespace lumaret::test {

// The pid written by a script into file, or 0 when it is not there within timeoutMs.
inline pid_t waitForPidFile(const QString &file, int timeoutMs = 5000)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll();
            if (text.endsWith('\n'))
                return pid_t(text.trimmed().toInt());
        }
        QThread::msleep(20);
    }
    return 0;
}

// Whether pid has ended within timeoutMs: gone, or a zombie waiting for its parent (init) to reap
// it.
inline bool processEnds(pid_t pid, int timeoutMs = 2000)
{
    for (int waited = 0;; waited += 20) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z "))
            return true;
        if (waited >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}

// A folder of fake tools that is the only place the device code looks.
class DeviceFixture : public ::testing::Test {
protected:
    TempDir temp;
    FakeTools tools{temp.path(QStringLiteral("bin"))};

    DeviceToolOptions options() const
    {
        DeviceToolOptions o;
        o.helpersDir = QString();
        o.searchDirs = {tools.dir()};
        o.environment = DeviceToolOptions::toolEnvironment(QProcessEnvironment::systemEnvironment());
        return o;
    }
    DeviceQueries queries(const DeviceToolOptions &o) const
    {
        return DeviceQueries(ToolLocator(o, std::make_shared<SystemProcessRunner>(), l10n::tr()));
    }
    DeviceQueries queries() const { return queries(options()); }
    DeviceBackup backups(const DeviceToolOptions &o) const { return DeviceBackup(queries(o)); }
    DeviceBackup backups() const { return backups(options()); }
    const AppLocalizations &texts() const { return l10n::tr(); }

    // idevice_id listing these udids.
    void listPhones(const QStringList &udids) const
    {
        FakeTool t;
        t.responses = {FakeResponse::when(QStringLiteral("-l")).out(udids.join(QLatin1Char('\n')).toUtf8() + "\n")};
        tools.install(QStringLiteral("idevice_id"), t);
    }

    // A response of ideviceinfo: `lines` on stdout for calls whose arguments hold `when`.
    static FakeResponse info(const QString &when, const QByteArray &lines, int exitCode = 0,
                             const QByteArray &err = {})
    {
        return FakeResponse::when(when).out(lines).err(err).exit(exitCode);
    }

    void installInfo(const QList<FakeResponse> &responses) const
    {
        FakeTool t;
        t.responses = responses;
        tools.install(QStringLiteral("ideviceinfo"), t);
    }
};

}  // namespace lumaret::test
