/*
 * Translates named method calls on a channel into calls on the updater and sends back one result
 * for each. The updater is looked up anew per call, so one that appears or goes away between calls
 * is handled without registering again. The handler captures only the lookup, and handle is
 * static, so answering needs nothing from the channel object.
 */
#include "updater_channel.h"

#include "updater.h"

#include "screens/home/settings.h"
#include "widgets/ui/failure_text.h"

namespace lumaret {

UpdaterChannel::UpdaterChannel(ChannelRegistry &registry, UpdaterLookup findUpdater)
    : _channel(registry, QStringLiteral("lumaret/updater"))
{
    _channel.setMethodCallHandler(
        [findUpdater = std::move(findUpdater)](const MethodCall &call, const MethodResult &result) {
            handle(findUpdater ? findUpdater() : nullptr, call, result);
        });
}

void UpdaterChannel::handle(Updater *updater, const MethodCall &call, const MethodResult &result)
{
    if (!updater) {
        result.error(QStringLiteral("unavailable"));
        return;
    }
    const QString &method = call.method;
    if (method == QLatin1String("check")) {
        updater->checkForUpdates();
        result.success();
    } else if (method == QLatin1String("getAuto")) {
        // The user sees one switch for two stored flags, so it reads as on only when both are; a
        // half-saved choice shows as off.
        result.success(updater->automaticallyChecksForUpdates()
                       && updater->automaticallyDownloadsUpdates());
    } else if (method == QLatin1String("setAuto")) {
        // Anything but a real bool, the absent argument included, means "on".
        const bool on = call.arguments.typeId() != QMetaType::Bool || call.arguments.toBool();
        // Both flags take the choice even when the first cannot be saved.
        std::optional<PreferencesError> failure;
        for (auto set : {&Updater::setAutomaticallyChecksForUpdates,
                         &Updater::setAutomaticallyDownloadsUpdates}) {
            try {
                (updater->*set)(on);
            } catch (const PreferencesError &e) {
                // value_or keeps an earlier failure, so when both setters throw, the first error
                // is the one reported.
                failure = failure.value_or(e);
            }
        }
        if (failure)
            result.error(QString::fromLatin1(kUpdaterNotSavedCode), preferencesNotSavedText(*failure));
        else
            result.success();
    } else if (method == QLatin1String("lastCheck")) {
        const auto last = updater->lastUpdateCheckDate();
        // Seconds since the epoch with the milliseconds as a fraction: 1500 ms becomes 1.5. A null
        // QVariant means no check has succeeded.
        result.success(last ? QVariant(last->toMSecsSinceEpoch() / 1000.0) : QVariant());
    } else {
        result.notImplemented();
    }
}

}  // namespace lumaret
