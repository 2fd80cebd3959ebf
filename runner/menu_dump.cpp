/*
 * Turns a window's menu bar into lines of text and saves them as UTF-8, for runs started with a
 * dump path in the environment. Scheduling reads the path at once, but the menus are read only
 * when the timer fires, so the lines show their state at that moment. Only the first level of each
 * menu is listed, and a submenu appears as a plain entry.
 */
#include "menu_dump.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QTimer>

namespace lumaret {

namespace {

constexpr int kDumpDelayMs = 1000;

// The title as shown: "&&" is a literal ampersand, a single "&" only marks the mnemonic.
QString visibleTitle(const QAction *action)
{
    const QString text = action->text();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // For "&Save && quit" the first "&" is skipped and "S" kept, then the pair yields one "&",
        // giving "Save & quit". An "&" in last place has nothing to mark and is copied as it is.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out.append(text[i]);
    }
    return out;
}

QString entryLine(const QAction *action)
{
    QString line = QStringLiteral("  ") + visibleTitle(action);
    if (!action->objectName().isEmpty())
        line += QStringLiteral(" → ") + action->objectName();
    if (!action->isEnabled())
        line += QStringLiteral(" (grisé)");
    return line;
}

}  // namespace

QStringList menuDumpLines(const QMenuBar *bar)
{
    QStringList lines;
    if (!bar)
        return lines;
    for (const QAction *top : bar->actions()) {
        lines.append(QLatin1Char('[') + visibleTitle(top) + QLatin1Char(']'));
        const QMenu *menu = top->menu();
        if (!menu)
            continue;
        for (const QAction *entry : menu->actions()) {
            if (!entry->isSeparator())
                lines.append(entryLine(entry));
        }
    }
    return lines;
}

void writeMenuDump(const QMenuBar *bar, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(menuDumpLines(bar).join(QLatin1Char('\n')).toUtf8());
    file.commit();
}

void scheduleMenuDump(QMainWindow *window)
{
    if (!qEnvironmentVariableIsSet("ZQ_MENU_DUMP"))
        return;
    const QString path = qEnvironmentVariable("ZQ_MENU_DUMP");
    // The window is the timer's context object, so destroying it first drops the callback and its
    // raw pointer is not used.
    QTimer::singleShot(kDumpDelayMs, window, [window, path] {
        writeMenuDump(window->menuBar(), path);
        QCoreApplication::exit(0);
    });
}

}  // namespace lumaret
