#pragma once

#include "services/base/preferences.h"

#include <QStringList>

#include <optional>

class QWidget;

namespace lumaret {

class ChannelRegistry;
class Telemetry;

// App's entry. Runs the start-up steps and returns the application's root widget, which the
// runner places in its main window. `channels` is the runner's messenger, through which App
// reaches the native side ("quorvin/audio", "lumaret/updater"); it outlives the returned widget.
// Call once, on the UI thread, after QApplication exists. Preferences that cannot be read are kept
// aside, and preferences that cannot be saved live in memory: the window says so once, and the
// program runs on.
QWidget *appMain(QWidget *parent = nullptr, ChannelRegistry *channels = nullptr);

// The start-up's launch record: Telemetry::launch, and whether `preferences` can be saved. Returns
// why they cannot be, whether the launch had something to write or not; none when they can.
std::optional<PreferencesError> recordLaunch(Telemetry &telemetry, const PreferencesStore &preferences);

// What the window says once at start about the preferences, in the language shown: a file that
// could not be read and was kept aside, and preferences that cannot be saved.
QStringList preferenceNotices(const QString &keptAside, const std::optional<PreferencesError> &unsaved);

}  // namespace lumaret
