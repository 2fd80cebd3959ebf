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
        // What the last save that landed wrote: what a restart would read.
        QVariantMap saved;
        // A save failed since the last one that landed.
        bool unsaved = false;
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
        if (std::optional<PreferencesError> problem = saveProblem()) {
            _state->unsaved = true;
            throw *problem;
        }
        _state->saved = _state->values;
        _state->unsaved = false;
    }
    std::optional<PreferencesError> saveProblem() const override { return _state->failure(); }
    bool hasUnsaved() const override { return _state->unsaved; }

private:
    std::shared_ptr<State> _state;
};

}  // namespace lumaret::test
