#pragma once

#include "screens/home/home_state.h"
#include "widgets/ui/ui_base.h"

#include <QPointer>

class QPushButton;

namespace lumaret {

class EmptyState;
class HeroCard;
class OptionsCard;
class PageScaffold;

// The categories that a backup makes readable: eight tiles that wrap, 8 apart, as many to a row
// as fit at 252 wide or more, sharing the row's width so that the grid's edges are those of the
// cards above it (which paint their shadow inside their own edges).
class CategoryStrip final : public ThemedWidget {
public:
    static constexpr int kTileWidth = 252;  // the narrowest a tile gets, unless the strip is narrower
    static constexpr int kGap = 8;

    explicit CategoryStrip(QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QList<QWidget *> tiles() const { return _tiles; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The tiles' room: the strip less the edges where the cards above paint their shadow.
    static int innerWidth(int width);
    static int columnsFor(int width);
    // Where the tile in column `column` of `columns` starts and how wide it is, within inner.
    static std::pair<int, int> columnSpan(int column, int columns, int inner);
    int rowHeight(int tileWidth) const;

    QList<QWidget *> _tiles;
};

// Why no phone can be read: the scan's problem with, for missing tools, the command that installs
// them and its copy button, or, for a phone to pair, the buttons to pair and to try again.
class ProblemState final : public ThemedWidget {
    Q_OBJECT
public:
    explicit ProblemState(const DeviceScan &scan, QWidget *parent = nullptr);
    // Whether this state shows the same problem as `scan`.
    bool shows(const DeviceScan &scan) const;
    void setPairing(bool pairing);

    QPushButton *copyButton() const { return _copy; }
    QPushButton *pairButton() const { return _pair; }
    QPushButton *retryButton() const { return _retry; }

Q_SIGNALS:
    void copyClicked();
    void pairClicked(const QString &udid);
    void retryClicked();

protected:
    void applyColors(const AppColors &c) override;

private:
    QWidget *makeCommandAction();
    QWidget *makePairAction(const QString &udid);

    DeviceScan _scan;
    QWidget *_commandBox = nullptr;
    QLabel *_command = nullptr;
    QPushButton *_copy = nullptr;
    QPushButton *_pair = nullptr;
    QPushButton *_retry = nullptr;
};

// The backup page: the selected phone with its backup button, options and categories; without a
// phone, the invitation to connect one or the problem that keeps it from being read.
class BackupPage final : public QWidget {
    Q_OBJECT
public:
    explicit BackupPage(QWidget *parent = nullptr);
    void refresh(const HomeState &state, const JobState &job);

    // The encryption password typed on the page.
    QString password() const;
    HeroCard *heroCard() const { return _hero; }
    OptionsCard *optionsCard() const { return _options; }
    CategoryStrip *categories() const { return _categories; }
    QWidget *deviceBlock() const { return _deviceBlock; }
    EmptyState *plugState() const { return _plug; }
    ProblemState *problemState() const { return _problem; }

Q_SIGNALS:
    void startClicked();
    void readClicked();
    void cancelClicked();
    void changeFolderClicked();
    void encryptionOffClicked();
    void encryptToggled(bool on);
    void passwordEdited();
    void copyCommandClicked();
    void pairClicked(const QString &udid);
    void retryClicked();

private:
    QWidget *makeDeviceBlock();
    void refreshProblem(const HomeState &state, bool show);

    PageScaffold *_scaffold;
    QWidget *_deviceBlock;
    HeroCard *_hero;
    OptionsCard *_options;
    CategoryStrip *_categories;
    QWidget *_noDeviceBlock;
    EmptyState *_plug;
    QPointer<ProblemState> _problem;
};

}  // namespace lumaret
