#pragma once

#include "support/fake_tools.h"
#include "support/temp_home.h"

#include "l10n/app_localizations.h"
#include "services/device/device_backup.h"
#include "services/device/imobiledevice.h"

#include <gtest/gtest.h>

#include <memory>

#include <ostream>

namespace lumaret::test {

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
