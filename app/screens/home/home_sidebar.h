#pragma once

#include "screens/home/home_state.h"
#include "widgets/ui/ui_base.h"
#include "widgets/ui/ui_glyphs.h"
#include "widgets/ui/ui_panels.h"

#include <QList>

class QComboBox;
class QFontMetrics;
class QLabel;
class QPushButton;

namespace lumaret {

class ElidedLabel;
class Meter;
class PhoneGlyph;
class StatusDot;

// One entry of the sidebar's navigation: a glyph, a label and an optional count badge.
class NavItem final : public ThemedWidget {
    Q_OBJECT
public:
    NavItem(Glyph glyph, const QString &label, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return _selected; }
    // No badge for 0.
    void setBadge(int count);
    int badge() const { return _badge; }
    QString label() const { return _label; }
    QSize sizeHint() const override;
    // The label's size, the same for every item in every language.
    static constexpr qreal kLabelSize = 12;
    // True when the label fits beside the glyph and the badge without an ellipsis.
    bool labelFits() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    qreal badgeWidth() const;
    QRectF labelBox() const;

    Glyph _glyph;
    QString _label;
    bool _selected = false;
    bool _hovered = false;
    int _badge = 0;
};

// What the closed phone chooser shows of a phone in `width` pixels of fm: its name, " · iOS "
// and its version whole when they fit; else the name cut with "…" before the version; else, when
// not even "…" and the version fit, the whole entry cut with "…". The name part and the rest are
// given apart, so that the name can be laid out in its own direction.
struct PickerText {
    QString name;
    QString rest;
    QString text() const { return name + rest; }
};
PickerText pickerText(const QString &name, const QString &ios, const QFontMetrics &fm, int width);

// The card of the selected phone: its name and state, its storage, the choice between phones
// and the button to its details.
class DeviceCard final : public ThemedWidget {
    Q_OBJECT
public:
    explicit DeviceCard(QWidget *parent = nullptr);
    void refresh(const HomeState &state, const JobState &job);

    QString title() const;
    QString subtitle() const;
    StatusDot *statusDot() const { return _dot; }
    Meter *storageMeter() const { return _meter; }
    QLabel *storageLabel() const { return _storage; }
    QComboBox *devicePicker() const { return _picker; }
    QPushButton *detailsButton() const { return _details; }

Q_SIGNALS:
    void deviceChosen(const QString &udid);
    void detailsClicked();

protected:
    void applyColors(const AppColors &c) override;

private:
    void refreshPicker(const HomeState &state, const JobState &job);

    PhoneGlyph *_phone;
    ElidedLabel *_name;
    QLabel *_detail;
    StatusDot *_dot;
    Meter *_meter;
    QLabel *_storage;
    QComboBox *_picker;
    QPushButton *_details;
    QStringList _pickerUdids;
};

// The home screen's left column: logo, device card, navigation, the job's progress and the
// version.
class HomeSidebar final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 252;

    explicit HomeSidebar(QWidget *parent = nullptr);
    void refresh(const HomeState &state, const JobState &job);

    DeviceCard *deviceCard() const { return _device; }
    NavItem *navItem(HomePage page) const { return _nav.at(static_cast<int>(page)); }
    QWidget *progressPanel() const { return _progress; }
    QLabel *progressTitle() const { return _progressTitle; }
    QLabel *progressPercent() const { return _progressPercent; }
    Meter *progressMeter() const { return _progressMeter; }
    // Stops the running backup or restore, whichever page it was started from.
    QPushButton *progressCancel() const { return _progressCancel; }

Q_SIGNALS:
    void pageClicked(HomePage page);
    void cancelClicked();

protected:
    void applyColors(const AppColors &c) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makeLogoRow();
    QWidget *makeProgressPanel();

    QLabel *_productName = nullptr;
    DeviceCard *_device;
    QList<NavItem *> _nav;
    Panel *_progress = nullptr;
    QLabel *_progressTitle = nullptr;
    QLabel *_progressPercent = nullptr;
    Meter *_progressMeter = nullptr;
    QPushButton *_progressCancel = nullptr;
    QLabel *_footer;
};

}  // namespace lumaret
