#include "plugin_registrant.h"

#include "services/base/method_channel.h"

namespace lumaret {

void registerPlugins(ChannelRegistry &registry)
{
    // On this platform each plug-in is served inside App by Qt (file dialogs, the PDF writer and
    // print preview, a mailto: address for sharing, QSettings, QDesktopServices); attaching one
    // records it, so App can tell which native services its host provides.
    registry.registerPlugin(QStringLiteral("fileChooser"));
    registry.registerPlugin(QStringLiteral("printing"));
    registry.registerPlugin(QStringLiteral("share"));
    registry.registerPlugin(QStringLiteral("preferences"));
    registry.registerPlugin(QStringLiteral("urlOpener"));
}

}  // namespace lumaret
