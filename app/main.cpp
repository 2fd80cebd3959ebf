#include "main.h"

#include <QWidget>

namespace lumaret {

QWidget *appMain(QWidget *parent)
{
    auto *root = new QWidget(parent);
    root->setObjectName(QStringLiteral("appRoot"));
    return root;
}

}  // namespace lumaret
