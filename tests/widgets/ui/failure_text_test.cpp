#include "services/base/fs_error.h"
#include "services/base/sqlite_db.h"
#include "services/device/device_backup.h"
#include "services/device/process_runner.h"
#include "support/scoped_env.h"
#include "widgets/ui/failure_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lumaret::test {
namespace {

TEST(FailureText, EveryReasonSpeaksTheWindowsLanguageAndNamesItsPath)
{
    struct Case {
        const char *name;
        std::exception_ptr failure;
        const char *english;
        const char *french;
    };
    const auto fs = [](const char *code, const char *path) {
        return std::make_exception_ptr(FileSystemError(QString::fromUtf8(code), QString::fromUtf8(path)));
    };
    const Case cases[] = {
        {"full disk", fs("disque plein", "/tmp/lumaret-0/dec/a.db"), "disk full in /tmp/lumaret-0/dec",
         "disque plein dans /tmp/lumaret-0/dec"},
        {"refused write", fs("écriture refusée", "/home/anna/out/x.pdf"),
         "writing is not allowed in /home/anna/out", "écriture refusée dans /home/anna/out"},
        {"unsafe temporary folder", fs("dossier temporaire non sûr", "/tmp/lumaret-0"),
         "the temporary folder /tmp/lumaret-0 is not safe to use (a link, or someone else's)",
         "le dossier temporaire /tmp/lumaret-0 n'est pas sûr (un lien, ou celui d'un autre utilisateur)"},
        {"file missing from the backup", fs("fichier absent de la sauvegarde", "/b/ab/ab12"),
         "/b/ab/ab12 is missing from the backup", "/b/ab/ab12 est absent de la sauvegarde"},
        {"damaged database", std::make_exception_ptr(SqliteError(11, QStringLiteral("malformed"))),
         "the database is damaged or cut short (SQLite error 11)",
         "la base de données est endommagée ou tronquée (erreur SQLite 11)"},
        {"device tool that could not start",
         std::make_exception_ptr(ProcessStartError(QStringLiteral("execve: No such file or directory"),
                                                   QStringLiteral("/opt/tools/idevicepair"))),
         "The device tool /opt/tools/idevicepair couldn't be started.",
         "Impossible de lancer l'outil d'appareil /opt/tools/idevicepair."},
        {"tool's own text, no class name", std::make_exception_ptr(DeviceJobError(QStringLiteral("x"))), "x", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            const ScopedLanguage english(QStringLiteral("en"));
            EXPECT_EQ(failureText(c.failure), QString::fromUtf8(c.english));
        }
        const ScopedLanguage french(QStringLiteral("fr"));
        EXPECT_EQ(failureText(c.failure), QString::fromUtf8(c.french));
    }
}

}  // namespace
}  // namespace lumaret::test
