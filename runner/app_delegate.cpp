/*
 * Creates and starts the updater as the application's child, where find can reach it without a
 * global pointer.
 */
#include "app_delegate.h"

#include "services/base/preferences.h"
#include "updater.h"

#include <QApplication>

namespace lumaret {

AppDelegate::AppDelegate(std::unique_ptr<PreferencesStore> store) : QObject(qApp)
{
    setObjectName(QStringLiteral("appDelegate"));
    if (!store)
        store = std::make_unique<SettingsPreferences>();
    _updater = new Updater(std::move(store), this);
    _updater->start();
    QApplication::setQuitOnLastWindowClosed(true);
}

AppDelegate *AppDelegate::find()
{
    // Relies on the constructor parenting to qApp; gives null while no application object or
    // delegate exists.
    return qApp ? qApp->findChild<AppDelegate *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void AppDelegate::checkForUpdates()
{
    _updater->checkForUpdates();
}

}  // namespace lumaret
