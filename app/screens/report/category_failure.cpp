/*
 * Fills the list area with one error notice at the top, whose text setError builds from the
 * category's error and its cause; until then the notice is empty.
 */
#include "category_failure.h"

#include "l10n/app_localizations.h"
#include "widgets/ui/failure_text.h"
#include "widgets/ui/ui_panels.h"

#include <QVBoxLayout>

namespace lumaret {

CategoryFailure::CategoryFailure(QWidget *parent) : ThemedWidget(parent)
{
    setObjectName(QStringLiteral("categoryFailure"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    // Created without a parent; adding it to the layout makes this widget its owner.
    _notice = new Notice(Glyph::Error, QString(), true);
    column->addWidget(_notice);
    column->addStretch(1);
}

void CategoryFailure::setError(const QString &error, const std::exception_ptr &cause)
{
    _notice->setText(l10n::tr().reportCategoryFailed(categoryErrorText(error, cause)));
}

QString CategoryFailure::text() const
{
    return _notice->text();
}

}  // namespace lumaret
