#pragma once

#include "services/base/preferences.h"

#include <QVariantMap>

#include <cerrno>

#include <memory>

namespace lumaret::test {

// Preferences in memory, shared with the test, whose saving fails while `failing` is set.
class SharedPreferences final : public PreferencesStore {
public:
    struct State {
        QVariantMap values;
        bool failing = false;
        // What a save meets while failing: a full disk.
        std::optional<PreferencesError> failure() const
        {
            if (!failing)
                return std::nullopt;
            return PreferencesError("disk full", ENOSPC,
                                    QStringLiteral("/home/anna/.config/Lumaret"));
        }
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
        if (std::optional<PreferencesError> problem = saveProblem())
            throw *problem;
    }
    std::optional<PreferencesError> saveProblem() const override { return _state->failure(); }

private:
    std::shared_ptr<State> _state;
};

}  // namespace lumaret::test
