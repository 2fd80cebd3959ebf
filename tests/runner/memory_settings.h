#pragma once

#include "services/base/preferences.h"

#include <QVariantMap>

namespace lumaret::test {

// Preferences in memory; `values` stays readable by the test after the store is handed over.
class MemorySettings final : public PreferencesStore {
public:
    explicit MemorySettings(std::shared_ptr<QVariantMap> values) : _values(std::move(values)) {}
    QVariant value(const QString &key) const override { return _values->value(key); }
    void setValue(const QString &key, const QVariant &value) override
    {
        _values->insert(key, value);
    }
    void remove(const QString &key) override { _values->remove(key); }

private:
    std::shared_ptr<QVariantMap> _values;
};

}  // namespace lumaret::test
