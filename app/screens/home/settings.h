#pragma once

#include "services/base/preferences.h"
#include "widgets/ui/ui_base.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace lumaret {

class ChannelRegistry;
struct MethodReply;
class LocaleController;
class Notice;
class Switch;
class Telemetry;
class UrlOpener;

// The error code of the updater channel's "setAuto" when the choice holds for the run but could
// not be saved; its message is the text for the user.
inline constexpr char kUpdaterNotSavedCode[] = "notSaved";

// The product's web site and contact address, fixed at build time.
inline constexpr char kProductSiteAddress[] = "https://lumaret.app";
inline constexpr char kContactMailAddress[] = "contact@lumaret.app";

// The settings page of the home screen: interface language, what the application is, automatic
// updates through the runner's "lumaret/updater" channel (the switch shows once the runner has
// answered; a choice it could not save is said as any other, every other failure of the channel
// is swallowed), anonymous statistics, and the contact rows. A choice that cannot be saved holds
// for the run: a snack bar says so at once, and the page keeps a line that says so for as long as
// anything set is not saved (found when the page is made, or when a choice fails to save). Until
// then it tries the save again every few seconds, so that the choice lands once the preferences'
// folder is mended. Everything it uses is borrowed. UI thread only.
class SettingsPage final : public ThemedWidget {
public:
    struct Setup {
        LocaleController *locale = nullptr;
        Telemetry *telemetry = nullptr;
        ChannelRegistry *channels = nullptr;  // none: no updater
        UrlOpener *urls = nullptr;
        // Where the window's choices are saved (the same file as the updater's and statistics'
        // stores): asked whether a save would land, and saved again while something set is not.
        // None: not asked.
        PreferencesStore *preferences = nullptr;
        // How often a save that waits is tried again.
        std::chrono::milliseconds retryInterval{3000};
        QUrl site = QUrl(QString::fromLatin1(kProductSiteAddress));
        QString mail = QString::fromLatin1(kContactMailAddress);
    };

    explicit SettingsPage(const Setup &setup, QWidget *parent = nullptr);

    QComboBox *languageMenu() const { return _language; }
    // Hidden until the runner tells the automatic-update flag.
    Switch *updatesSwitch() const { return _updates; }
    QPushButton *checkNowButton() const { return _checkNow; }
    Switch *statsSwitch() const { return _stats; }
    // The line that says choices are not saved; hidden while they are.
    Notice *unsavedLine() const { return _unsaved; }
    // The contact rows in order: web site, e-mail, share.
    QList<QWidget *> contactRows() const { return _contactRows; }

    // The addresses the contact rows open.
    QUrl mailAddress() const;
    QUrl shareAddress() const;

protected:
    void applyColors(const AppColors &c) override;

private:
    QWidget *languageCard();
    QWidget *aboutPanel();
    // A card's title over its description in the secondary colour, in a column.
    QWidget *titled(const QString &title, const QString &description);
    QWidget *updatesCard();
    QWidget *statsCard();
    QWidget *contactPanel();
    // A choice just made failed to save (failure) or was saved (none).
    void showSaveProblem(const std::optional<PreferencesError> &problem);
    void showUnsaved(const QString &text);
    // Saves what waits when the preferences can be written, and shows the line while anything
    // waits.
    void retrySave();
    void selectLanguage(const QString &value);
    void chooseLanguage(const QString &code);
    void callUpdater(const QString &method, const QVariant &arguments,
                     std::function<void(const MethodReply &reply)> done);

    Setup _setup;
    QComboBox *_language = nullptr;
    Switch *_updates = nullptr;
    QPushButton *_checkNow = nullptr;
    Switch *_stats = nullptr;
    QWidget *_unsavedBox = nullptr;
    Notice *_unsaved = nullptr;
    QTimer *_retry = nullptr;
    QList<QWidget *> _contactRows;
    QList<QLabel *> _secondary;
    QList<QLabel *> _tertiary;
};

}  // namespace lumaret
