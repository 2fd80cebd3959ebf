#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace lumaret {

// Values that travel on a channel: null (an invalid QVariant), bool, qint64 (or int), double,
// QString, and QVariantList / QVariantMap of such values.

// One call on a named channel.
struct MethodCall {
    QString method;
    QVariant arguments;
};

// The answer to one call: a value, an error with a short code and an optional message, or the
// standard "not implemented" answer (also given when nobody listens on the channel).
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;

    static MethodReply success(const QVariant &value = {});
    static MethodReply error(const QString &code, const QString &message = {});
    static MethodReply notImplemented();

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
};

using ReplyCallback = std::function<void(const MethodReply &)>;

// The handler's side of one call. Copies share one answer: the first answer counts, later ones are
// ignored. A call whose every copy is dropped without an answer never gets a reply.
class MethodResult {
public:
    void success(const QVariant &value = {}) const { answer(MethodReply::success(value)); }
    void error(const QString &code, const QString &message = {}) const
    {
        answer(MethodReply::error(code, message));
    }
    void notImplemented() const { answer(MethodReply::notImplemented()); }
    bool answered() const;

private:
    friend class ChannelRegistry;
    struct State;
    explicit MethodResult(std::shared_ptr<State> state) : _state(std::move(state)) {}
    void answer(const MethodReply &reply) const;

    std::shared_ptr<State> _state;
};

using MethodCallHandler = std::function<void(const MethodCall &, const MethodResult &)>;

// The in-process messenger between App and the runner: one handler per channel name. Calls are
// dispatched from the event loop of the registry's thread (the UI thread), never inside
// invokeMethod, and replies are posted to the caller's context object, so neither side ever runs
// re-entrantly or waits. Create, use and destroy on the UI thread.
class ChannelRegistry final : public QObject {
    Q_OBJECT
public:
    explicit ChannelRegistry(QObject *parent = nullptr) : QObject(parent) {}

    // Installs the handler of `channel`, replacing the previous one; an empty handler removes it.
    void setHandler(const QString &channel, MethodCallHandler handler);
    bool hasHandler(const QString &channel) const { return _handlers.contains(channel); }

    // Sends `call` on `channel`. `onReply` runs later on `context`'s thread, and not at all once
    // `context` is destroyed; without a context the registry itself guards the callback.
    void invokeMethod(const QString &channel, const MethodCall &call, QObject *context,
                      ReplyCallback onReply);

    // Names of the native plug-ins that the runner attached, in attachment order.
    void registerPlugin(const QString &name) { _plugins.append(name); }
    const QStringList &plugins() const { return _plugins; }

private:
    void dispatch(const QString &channel, const MethodCall &call, const MethodResult &result) const;

    QHash<QString, MethodCallHandler> _handlers;
    QStringList _plugins;
};

// A named channel on a registry. The handler installed through it is removed with it.
class MethodChannel final {
public:
    MethodChannel(ChannelRegistry &registry, QString name);
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const QString &name() const { return _name; }
    void setMethodCallHandler(MethodCallHandler handler);
    void invokeMethod(const QString &method, const QVariant &arguments, QObject *context,
                      ReplyCallback onReply) const;

private:
    QPointer<ChannelRegistry> _registry;
    QString _name;
    bool _ownsHandler = false;
};

}  // namespace lumaret
