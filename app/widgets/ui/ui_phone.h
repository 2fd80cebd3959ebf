#pragma once

#include "widgets/ui/ui_base.h"

#include <optional>

class QVariantAnimation;

namespace lumaret {

// A drawn phone, size high and 0.52 × size wide; its screen is lit with the blue gradient or dark.
class PhoneGlyph final : public ThemedWidget {
public:
    PhoneGlyph(qreal size, bool lit, QWidget *parent = nullptr);
    void setLit(bool lit);
    bool lit() const { return _lit; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal _size;
    bool _lit;
};

// The product's mark: a square of side `size`, rounded by `radius`, in the phone screen's blue
// gradient, with a white phone glyph at 0.6 × size.
class LogoMark final : public QWidget {
public:
    LogoMark(int size, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal _radius;
};

// A phone that fills with a moving wave up to the progress; without a progress a light band
// sweeps up over a low water line. The box is 92 × 106 at size 100 and scales with size.
// The wave moves only while the widget is shown; a new progress eases the level over 700 ms.
class PhoneProgress final : public ThemedWidget {
public:
    static constexpr int kWavePeriodMs = 2400;
    static constexpr int kLevelTweenMs = 700;
    static constexpr double kIndeterminateLevel = 0.08;

    explicit PhoneProgress(std::optional<double> progress, qreal size = 100,
                           QWidget *parent = nullptr);
    void setProgress(std::optional<double> progress);

    QSize sizeHint() const override;
    double drawnLevel() const { return _level; }
    double phase() const { return _phase; }
    bool indeterminate() const { return !_progress.has_value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct PaintInputs {
        double level = 0;
        double phase = 0;
        bool indeterminate = false;
        QRgb outline = 0;
        bool operator==(const PaintInputs &) const = default;
    };
    PaintInputs currentInputs() const;
    void repaintIfChanged();

    std::optional<double> _progress;
    qreal _size;
    double _level;
    double _phase = 0;
    QVariantAnimation *_wave;
    QVariantAnimation *_levelTween;
    std::optional<PaintInputs> _painted;
};

}  // namespace lumaret
