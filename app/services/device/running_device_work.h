#pragma once

#include "services/device/cancel_flag.h"

#include <QList>
#include <QObject>

#include <optional>

namespace lumaret {

enum class DeviceWorkKind { Backup, Restore, Encryption };

// The device work under way in this process that quitting would cut short: a backup, a restore or
// a switch of backup encryption, each with the flag that stops it as its own Cancel does. The
// window asks before quitting while any is listed, and stops them all when the user agrees. UI
// thread only.
class RunningDeviceWork final : public QObject {
    Q_OBJECT
public:
    explicit RunningDeviceWork(QObject *parent = nullptr);

    // The process's instance, made at the first call.
    static RunningDeviceWork &instance();

    // Lists work until end() is called with the returned token.
    int begin(DeviceWorkKind kind, const CancelFlag &cancel);
    // Forgets the work of token; nothing happens for a token already ended.
    void end(int token);

    // The kind of the oldest work listed, or none.
    std::optional<DeviceWorkKind> current() const;
    bool empty() const { return _work.isEmpty(); }
    // Cancels every listed work as its Cancel would. Each stays listed until it has ended.
    void cancelAll() const;

Q_SIGNALS:
    void changed();

private:
    struct Entry {
        int token;
        DeviceWorkKind kind;
        CancelFlag cancel;
    };
    QList<Entry> _work;
    int _next = 1;
};

}  // namespace lumaret
