#pragma once

#include "support/temp_home.h"

#include <QProcessEnvironment>

namespace lumaret::test {

// The environment of a run of the real program that touches nothing of the user's: offscreen,
// with its home, settings, data and temporary folders inside `sandbox`, no `ZQ_` variable and no
// service address; the caller adds what the run needs.
inline QProcessEnvironment sandboxedProgramEnvironment(const TempDir &sandbox)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys()) {
        if (name.startsWith(QStringLiteral("ZQ_")))
            env.remove(name);
    }
    env.remove(QStringLiteral("LUMARET_SERVICE_URL"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), sandbox.mkdir(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.mkdir(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), sandbox.mkdir(QStringLiteral("data")));
    env.insert(QStringLiteral("TMPDIR"), sandbox.mkdir(QStringLiteral("tmp")));
    return env;
}

}  // namespace lumaret::test
