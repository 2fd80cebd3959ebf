/*
 * Carries calls and replies through the event loop. MethodChannel forwards a call to the registry,
 * which wraps the callback in a shared State and queues the dispatch; the handler then answers
 * through MethodResult, which queues the callback on the caller's context. Both hops are posted,
 * so a reply arrives at the earliest two event-loop steps after the call.
 */
#include "method_channel.h"

namespace lumaret {

MethodReply MethodReply::success(const QVariant &value)
{
    MethodReply r;
    r.kind = Kind::Success;
    r.value = value;
    return r;
}

MethodReply MethodReply::error(const QString &code, const QString &message)
{
    MethodReply r;
    r.kind = Kind::Error;
    r.errorCode = code;
    r.errorMessage = message;
    return r;
}

MethodReply MethodReply::notImplemented()
{
    // A default reply already has the NotImplemented kind.
    return MethodReply{};
}

// Shared by all copies of one MethodResult, which is how an answer through one copy silences the
// others.
struct MethodResult::State {
    QPointer<QObject> context;
    ReplyCallback onReply;
    bool answered = false;
};

bool MethodResult::answered() const
{
    return _state->answered;
}

void MethodResult::answer(const MethodReply &reply) const
{
    if (_state->answered)
        return;
    // Marked before the context is checked, so a call whose caller is gone still counts as
    // answered.
    _state->answered = true;
    QObject *context = _state->context.data();
    if (!context || !_state->onReply)
        return;
    // Posted, not called: the handler finishes before the caller sees the answer.
    QMetaObject::invokeMethod(
        context, [onReply = std::move(_state->onReply), reply] { onReply(reply); },
        Qt::QueuedConnection);
}

void ChannelRegistry::setHandler(const QString &channel, MethodCallHandler handler)
{
    if (handler)
        _handlers.insert(channel, std::move(handler));
    else
        _handlers.remove(channel);
}

void ChannelRegistry::invokeMethod(const QString &channel, const MethodCall &call,
                                   QObject *context, ReplyCallback onReply)
{
    auto state = std::make_shared<MethodResult::State>();
    // A context is needed to post the reply to, and its QPointer turns null if the object dies
    // before the answer.
    state->context = context ? context : this;
    state->onReply = std::move(onReply);
    MethodResult result(std::move(state));
    // The registry is the target, so a call still queued when it is destroyed is dropped with no
    // reply.
    QMetaObject::invokeMethod(
        this, [this, channel, call, result] { dispatch(channel, call, result); },
        Qt::QueuedConnection);
}

void ChannelRegistry::dispatch(const QString &channel, const MethodCall &call,
                               const MethodResult &result) const
{
    // Looked up at dispatch time, so a handler removed meanwhile is not called.
    const auto it = _handlers.constFind(channel);
    if (it == _handlers.constEnd()) {
        result.notImplemented();
        return;
    }
    // A copy: the handler may replace itself while it runs.
    const MethodCallHandler handler = it.value();
    handler(call, result);
}

MethodChannel::MethodChannel(ChannelRegistry &registry, QString name)
    : _registry(&registry), _name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    // A channel that set no handler leaves the registry alone, and one that outlives the registry
    // finds the pointer null.
    if (_ownsHandler && _registry)
        _registry->setHandler(_name, {});
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!_registry)
        return;
    // Read before the handler is moved away below; clearing the handler also gives up the
    // ownership.
    _ownsHandler = static_cast<bool>(handler);
    _registry->setHandler(_name, std::move(handler));
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments,
                                 QObject *context, ReplyCallback onReply) const
{
    if (_registry)
        _registry->invokeMethod(_name, MethodCall{method, arguments}, context, std::move(onReply));
}

}  // namespace lumaret
