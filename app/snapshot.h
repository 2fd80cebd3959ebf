#pragma once

#include "services/base/snapshot_settings.h"

#include <QImage>
#include <QString>

#include <optional>

class QWidget;

namespace lumaret {

// The screenshot automation's capture: after the settings' wait, renders the capture boundary
// (the widget named kSnapshotKey at or below `root`) at pixel ratio 2, writes it as PNG to the
// settings' path and ends the event loop with status 0. When the capture cannot be rendered or
// written, the reason goes to standard error and the event loop ends with status 1. Does nothing
// outside the mode. Returns at once; the timer belongs to `root`. UI thread only.
void takeSnapshot(QWidget *root, const SnapshotSettings &settings = SnapshotSettings::current());

// Ends the process at once with status, once standard output and error are flushed: what the
// automation's runs end with, everything they wrote being on disk already.
[[noreturn]] void endProcess(int status);

// The boundary below `root` rendered at pixel ratio 2; a null image when there is none.
QImage renderBoundary(const QWidget *root);

// Writes `image` as PNG to `path` (created or replaced); the reason when it could not.
std::optional<QString> writePng(const QImage &image, const QString &path);

}  // namespace lumaret
