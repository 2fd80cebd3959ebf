#include "main.h"

#include <QWidget>

namespace lumaret {

QWidget *appMain(QWidget *parent, ChannelRegistry *channels)
{
    Q_UNUSED(channels);
    auto *root = new QWidget(parent);
    root->setObjectName(QStringLiteral("appRoot"));
    return root;
}

}  // namespace lumaret
