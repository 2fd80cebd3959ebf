#pragma once

#include "services/assistant/assistant.h"
#include "support/failing_preferences.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"
#include "widgets/evidence_panel/evidence_dialog.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace lumaret::test {

// One message of a source as the report hands it over.
inline AiMessage evidenceMessage(const char *when, const char *direction, const char *text,
                                 const char *handle = "", const char *name = "")
{
    AiMessage m;
    m.datetime = QString::fromLatin1(when);
    m.direction = QString::fromUtf8(direction);
    m.text = QString::fromUtf8(text);
    m.handle = QString::fromUtf8(handle);
    m.name = QString::fromUtf8(name);
    return m;
}

// A window with a modal host, in English, and a client of a local stand-in of the remote
// service; the builder is opened in the host as the report opens it.
class EvidenceFixture : public ::testing::Test {
protected:
    explicit EvidenceFixture(bool snapshotMode = false)
    {
        installColors(&window, AppColors::light());
        window.resize(1100, 860);
        host = new ModalHost(&window);
        window.show();
        AssistantService::Setup setup;
        setup.preferences = std::make_unique<SharedPreferences>(prefs);
        setup.environment.insert(QStringLiteral("LUMARET_SERVICE_URL"), server.url().toString());
        setup.snapshotMode = snapshotMode;
        service = std::make_unique<AssistantService>(std::move(setup));
    }

    EvidenceDialog *openBuilder(EvidenceBuilderSetup setup)
    {
        setup.service = service.get();
        auto *dialog = new EvidenceDialog(std::move(setup), &window);
        host->open(dialog, ModalOptions{false, false}, [](const QVariant &) {});
        return dialog;
    }

    const ScopedLanguage english{QStringLiteral("en")};
    std::shared_ptr<SharedPreferences::State> prefs = std::make_shared<SharedPreferences::State>();
    LocalHttpServer server;
    std::unique_ptr<AssistantService> service;
    TempDir dir;
    QWidget window;
    ModalHost *host;
};

}  // namespace lumaret::test
