#pragma once

#include "services/base/method_channel.h"

#include <functional>

namespace lumaret {

class Updater;

// Answers "lumaret/updater": "check", "getAuto", "setAuto" and "lastCheck". The channel keeps no
// updater of its own: `findUpdater` is asked on every call, and when it finds none every method is
// answered with the error "unavailable". "setAuto" takes the choice for the run even when it cannot
// be saved, and then answers the error kUpdaterNotSavedCode with the text that says why. UI thread
// only.
class UpdaterChannel final {
public:
    using UpdaterLookup = std::function<Updater *()>;

    UpdaterChannel(ChannelRegistry &registry, UpdaterLookup findUpdater);

    static void handle(Updater *updater, const MethodCall &call, const MethodResult &result);

private:
    MethodChannel _channel;
};

}  // namespace lumaret
