#pragma once

namespace lumaret {

class ChannelRegistry;

// Attaches the native plug-ins that App uses, in this order: file chooser, printing, share,
// preferences, URL opener.
void registerPlugins(ChannelRegistry &registry);

}  // namespace lumaret
