#pragma once

#include "services/device/running_device_work.h"
#include "widgets/assistant_panel/confirm_dialog.h"

namespace lumaret {

// The question asked when the window is to close while device work of `kind` runs: what stopping
// it now leaves behind, "Stop and quit" as the confirming answer, and as the other answer, worded
// for that work, keeping it running. UI thread only.
ConfirmDialog *makeQuitQuestion(DeviceWorkKind kind);

}  // namespace lumaret
