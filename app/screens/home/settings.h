#pragma once

#include "services/base/preferences.h"
#include "widgets/ui/ui_base.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace lumaret {

class ChannelRegistry;
class LocaleController;
class Notice;
class Switch;
class Telemetry;
class UrlOpener;

// The product's web site and contact address, fixed at build time.
inline constexpr char kProductSiteAddress[] = "https://lumaret.app";
inline constexpr char kContactMailAddress[] = "contact@lumaret.app";

// The settings page of the home screen: interface language, what the application is, automatic
// updates through the runner's "lumaret/updater" channel (the switch shows once the runner has
// answered; every failure of the channel is swallowed), anonymous statistics, and the contact
// rows. While the preferences cannot be saved (found when the page is made, or when a choice fails
// to save) the page keeps a line that says so, until a choice is saved again. Everything it uses
// is borrowed. UI thread only.
class SettingsPage final : public ThemedWidget {
public:
    struct Setup {
        LocaleController *locale = nullptr;
        Telemetry *telemetry = nullptr;
        ChannelRegistry *channels = nullptr;  // none: no updater
        UrlOpener *urls = nullptr;
        // Where the language and statistics choices are saved; asked, when the page is made,
        // whether a save would land. None: not asked.
        const PreferencesStore *preferences = nullptr;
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
    void showSaveProblem(const std::optional<PreferencesError> &problem);
    void selectLanguage(const QString &value);
    void chooseLanguage(const QString &code);
    void callUpdater(const QString &method, const QVariant &arguments,
                     std::function<void(bool ok, const QVariant &value)> done);

    Setup _setup;
    QComboBox *_language = nullptr;
    Switch *_updates = nullptr;
    QPushButton *_checkNow = nullptr;
    Switch *_stats = nullptr;
    QWidget *_unsavedBox = nullptr;
    Notice *_unsaved = nullptr;
    QList<QWidget *> _contactRows;
    QList<QLabel *> _secondary;
    QList<QLabel *> _tertiary;
};

}  // namespace lumaret
