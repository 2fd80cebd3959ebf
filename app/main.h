#pragma once

class QWidget;

namespace lumaret {

class ChannelRegistry;

// App's entry. Runs the start-up steps and returns the application's root widget, which the
// runner places in its main window. `channels` is the runner's messenger, through which App
// reaches the native side ("quorvin/audio", "lumaret/updater"); it outlives the returned widget.
// Call once, on the UI thread, after QApplication exists. Preferences that cannot be read are kept
// aside, and preferences that cannot be saved live in memory: the window says so once, and the
// program runs on.
QWidget *appMain(QWidget *parent = nullptr, ChannelRegistry *channels = nullptr);

}  // namespace lumaret
