#pragma once

#include "services/device/device_types.h"
#include "widgets/ui/ui_base.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lumaret {

struct ToolProblemText;

// What the phone reports about itself, laid out as four cards (battery with a gauge, storage,
// hardware, system) under a header with the device's name and a close button. The details are
// asked for once, when the dialog is made; a dialog closed before the answer drops it.
class DeviceDetailsDialog final : public ThemedWidget {
public:
    using Loader = std::function<QFuture<DeviceDetailSections>(const QString &udid)>;

    DeviceDetailsDialog(const QString &udid, const QString &name, const Loader &load,
                        QWidget *parent = nullptr);

    enum class Shown { Loading, Error, Empty, Details };
    Shown shown() const { return _shown; }
    // The level of the battery gauge, when one is shown.
    std::optional<int> batteryLevel() const { return _batteryLevel; }

    // The whole number of a battery level text such as "20 %"; nullopt when there is none.
    static std::optional<int> parseLevel(const QString &text);

protected:
    void applyColors(const AppColors &c) override;

private:
    void showDetails(const DeviceDetailSections &details);
    void showError(const QString &text);
    void showToolProblem(const ToolProblemText &problem);
    void replaceBody(QWidget *body);
    QWidget *section(const QString &key, const DetailRows &rows);
    QWidget *batteryGauge(const DetailRows &rows);

    QLabel *_subtitle = nullptr;
    QVBoxLayout *_bodySlot;
    QWidget *_body = nullptr;
    Shown _shown = Shown::Loading;
    std::optional<int> _batteryLevel;
};

// Opens the details of the phone udid over the window that holds `anchor`.
void showDeviceDetails(QWidget *anchor, const QString &udid, const QString &name,
                       const DeviceDetailsDialog::Loader &load);

}  // namespace lumaret
