#pragma once

#include "widgets/ui/ui_base.h"

#include <exception>

namespace lumaret {

class Notice;

// What the list area shows for a category whose reader failed: a warning notice with the
// failure's short text, so that an unreadable database never passes for an empty one.
class CategoryFailure final : public ThemedWidget {
public:
    explicit CategoryFailure(QWidget *parent = nullptr);
    // `error`: the category's entry of the report's errors ("sqlite 11", "CryptoError", ...);
    // `cause`: what its reader threw, when known, for the precise reason.
    void setError(const QString &error, const std::exception_ptr &cause = {});
    QString text() const;

private:
    Notice *_notice;
};

}  // namespace lumaret
