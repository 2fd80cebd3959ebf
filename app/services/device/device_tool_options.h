#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lumaret {

// Where the device tools are looked for and how long their runs may take. Tests replace the
// folders, the minimum version and the limits so that nothing depends on the machine.
struct DeviceToolOptions {
    // nullopt: the "Helpers" folder beside the running executable's folder. A copy found there is
    // used without a version check.
    std::optional<QString> helpersDir;
    // Searched in this order; the highest version wins, the earlier folder on a tie.
    QStringList searchDirs = {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
                              QStringLiteral("/opt/local/bin"), QStringLiteral("/usr/bin")};
    // The oldest release with every command and option Lumaret runs (backup --full, restore
    // --system, encryption on|off, changepw, -u, -i; ideviceinfo -q and -k; idevicepair pair and
    // validate; idevice_id -l): Debian 12's libimobiledevice-utils.
    QList<int> minimumVersion = {1, 3, 0};

    std::chrono::milliseconds versionTimeout{3000};
    std::chrono::milliseconds queryTimeout{30000};
    // Pairing waits for the user to tap "Trust" on the phone.
    std::chrono::milliseconds pairTimeout{std::chrono::minutes(2)};
    std::chrono::milliseconds encryptionOnTimeout{std::chrono::minutes(3)};
    std::chrono::milliseconds encryptionOffTimeout{std::chrono::minutes(3)};
    // A backup or restore runs as long as the tool works; this only bounds a tool that hangs.
    std::chrono::milliseconds jobTimeout{std::chrono::hours(24)};

    // Where the per-phone job locks live, shared by every Lumaret process of the user; nullopt:
    // PhoneJobLock::defaultDir().
    std::optional<QString> phoneLockDir;

    // The environment every tool starts with, BACKUP_PASSWORD* already removed.
    QProcessEnvironment environment = toolEnvironment(QProcessEnvironment::systemEnvironment());

    // env without BACKUP_PASSWORD and BACKUP_PASSWORD_NEW: a password inherited from the user's
    // shell must never reach a tool unless the user typed one in the application.
    static QProcessEnvironment toolEnvironment(QProcessEnvironment env)
    {
        env.remove(QStringLiteral("BACKUP_PASSWORD"));
        env.remove(QStringLiteral("BACKUP_PASSWORD_NEW"));
        return env;
    }
};

}  // namespace lumaret
