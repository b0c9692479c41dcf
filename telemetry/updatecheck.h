#pragma once

// The update check behind the window's IUpdateCheck: the latest releases of the editor, the
// firmware and the bootloader as the news document announces them, the check on demand and at
// start-up, the What's New dialog with its update offers, the news message, and the download of
// the newest controller catalog. The program's main installs it through EditorSeams::makeUpdateCheck.
//
// The news document comes from three places: the download of a check (signed and validated, then
// stored under "version3" / "whatsNew"), that stored copy, and the copy built into the program
// (signed, not validated). The built-in copy's releases win whenever its "wversion" is larger, so
// the releases known never go back behind the program's own. GUI thread only; the downloads run on
// the global thread pool while the dialogs process events.

#include "app/updatecheck.h"
#include "app/webgettask.h"

#include "telemetry/newsdocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <array>

class zentrel_editor;

// Version texts compared part by part ("." separated, empty parts kept) as decimal numbers; a
// missing or non-numeric part counts as 0. True when `a` is older than `b`.
bool versionLess(const QString &a, const QString &b);
// 0 "Editor", 1 "Firmware", 2 "Bootloader", anything else "<Error>".
QString componentName(int index);
// The editor download of the platform the program runs on.
NewsLatest::Download runningPlatformDownload();

struct UpdateCheckOptions
{
    QString versionDocument;   // the address of the version and news document
    QString catalogRelease;    // the address of the newest controller catalog file
    QByteArray newsKey;        // the key news documents are signed for
    QByteArray builtInDocument; // the program's own copy of the news document
};
// The build's addresses, the news key and the built-in document.
UpdateCheckOptions defaultUpdateCheckOptions();

class UpdateCheck final : public IUpdateCheck
{
public:
    enum Component { Editor = 0, Firmware = 1, Bootloader = 2, ComponentCount = 3 };

    // The window must outlive the object (it owns it).
    UpdateCheck(zentrel_editor *window, const UpdateCheckOptions &options);
    ~UpdateCheck() override;

    void loadStoredNews(const QByteArray &document) override;
    bool runUpdateCheck(bool silent) override;
    void showWhatsNew(WhatsNewScenario scenario, bool required) override;
    void showLatestMessage() override;
    void updateParameterDatabase() override;
    bool isComponentUpdateAvailable(const QString &installed, int component) override;
    bool reportUpdateCheckResult(const QString &installed, int component, bool silent, bool required) override;
    online_version_t component(int index) const override;

    // Fills the editor entry (with the running platform's download) and the firmware entry.
    void applyNewsLatest(const NewsLatest &latest);
    // The news message is active and its version is not the one last shown.
    bool hasUnseenNewsMessage() const;

    const NewsMessage &newsMessage() const { return m_newsMessage; }
    bool storedNewsValid() const { return m_storedNewsValid; }
    bool builtInNewsValid() const { return m_builtInNewsValid; }

private:
    rapidjson::Document parse(const QByteArray &bytes, bool validate) const;
    void setMessageActionVisible();
    void reportParameterDatabaseUpdateDone(const QString &outcome, int error);

    zentrel_editor *m_window;
    UpdateCheckOptions m_options;
    std::array<online_version_t, ComponentCount> m_components;
    NewsMessage m_newsMessage;
    bool m_storedNewsValid = false;
    bool m_builtInNewsValid = false;

    // The catalog update under way.
    struct CatalogRun
    {
        bool telemetry = false;
        QString attemptId;
        QDateTime installedRelease;
        QDateTime downloadedRelease;
        QElapsedTimer clock;
    };
    CatalogRun m_catalogRun;
};
