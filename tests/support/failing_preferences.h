#pragma once

#include "services/base/preferences.h"

#include <QVariantMap>

#include <memory>

namespace lumaret::test {

// Preferences in memory, shared with the test, whose saving fails while `failing` is set.
class SharedPreferences final : public PreferencesStore {
public:
    struct State {
        QVariantMap values;
        bool failing = false;
    };

    explicit SharedPreferences(std::shared_ptr<State> state) : _state(std::move(state)) {}
    QVariant value(const QString &key) const override { return _state->values.value(key); }
    void setValue(const QString &key, const QVariant &value) override
    {
        _state->values.insert(key, value);
    }
    void remove(const QString &key) override { _state->values.remove(key); }
    void sync() override
    {
        if (_state->failing)
            throw PreferencesError("disk full");
    }

private:
    std::shared_ptr<State> _state;
};

}  // namespace lumaret::test
