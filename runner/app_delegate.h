#pragma once

#include <QObject>

#include <memory>

namespace lumaret {

class PreferencesStore;
class Updater;

// The application's delegate: owns the updater, which starts as soon as the delegate exists, and
// makes the application end when its last window closes. Created once, as a child of the
// application object, on the UI thread.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    // `store` holds the updater's preferences; none means the user's preferences file.
    explicit AppDelegate(std::unique_ptr<PreferencesStore> store = nullptr);

    // The application's delegate, or none.
    static AppDelegate *find();

    Updater *updater() const { return _updater; }

public Q_SLOTS:
    // The "Check for Updates…" menu item.
    void checkForUpdates();

private:
    Updater *_updater = nullptr;
};

}  // namespace lumaret
