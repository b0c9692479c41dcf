#pragma once

// The main window as the app tests build it: stand-ins for every seam of editorseams.h that record
// what the window asks of them, installed for the life of the rig, and a serial layer over the
// simulated hub's back-end (with no hub unless a test adds one), so that no test reaches the
// machine's own serial ports.

#include "app/accountmenu.h"
#include "app/aitools.h"
#include "app/editorseams.h"
#include "app/editortelemetry.h"
#include "app/localapiserver.h"
#include "app/loomcratebrowser.h"
#include "app/updatecheck.h"
#include "app/zentrel_editor.h"

#include "device/serialapi.h"
#include "simhub/simhubserialbackend.h"

#include "uicommon/helppages.h"

#include <QApplication>
#include <QSettings>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace app_test {

// What the stand-ins saw, shared by all of them.
struct SeamLog
{
    std::vector<std::string> apiCalls; // "start", "stop", "enabled 0", "enabled 1", "deleted"
    bool telemetryInitialized = true;  // the stand-in telemetry answers as opened
    bool telemetrySending = true;
    std::vector<TelemetryEvent> events;
    int telemetryDeleted = 0;
    QByteArray storedNews;
    int storedNewsLoads = 0;
    bool updateCheckResult = false;
    std::vector<bool> updateChecks; // the silent flag of each check
    std::vector<std::pair<int, bool>> whatsNew;
    int accountMenus = 0;
    int patchBrowsers = 0;
    QString aiToolPath;
    std::vector<std::pair<qint64, QString>> notices; // the server's resource-change notices

    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const TelemetryEvent &e : events)
            names.push_back(e.name.toStdString());
        return names;
    }
    const TelemetryEvent *lastEvent(const char *name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->name == QLatin1String(name))
                return &*it;
        }
        return nullptr;
    }
};

class FakeApiServer final : public LocalApiServer
{
public:
    FakeApiServer(QObject *parent, SeamLog &log) : LocalApiServer(parent), m_log(log) {}
    ~FakeApiServer() override { m_log.apiCalls.push_back("deleted"); }
    bool isListening() const override { return m_listening; }
    bool start() override
    {
        m_log.apiCalls.push_back("start");
        m_listening = true;
        return true;
    }
    bool stop() override
    {
        m_log.apiCalls.push_back("stop");
        m_listening = false;
        return true;
    }
    void setEnabled(bool enabled) override { m_log.apiCalls.push_back(enabled ? "enabled 1" : "enabled 0"); }
    void notifyResourceChanged(qint64 sequence, const QString &uri) override
    {
        m_log.notices.emplace_back(sequence, uri);
    }

private:
    SeamLog &m_log;
    bool m_listening = false;
};

class FakeTelemetry final : public IEditorTelemetry
{
public:
    explicit FakeTelemetry(SeamLog &log) : m_log(log) {}
    ~FakeTelemetry() override { ++m_log.telemetryDeleted; }
    bool openDatabase(bool sendingEnabled, const QByteArray &, const QUuid &, const QUuid &) override
    {
        m_log.telemetryInitialized = true;
        m_log.telemetrySending = sendingEnabled;
        return true;
    }
    void record(TelemetryEvent event) override
    {
        if (m_log.telemetryInitialized)
            m_log.events.push_back(std::move(event));
    }
    bool isInitialized() const override { return m_log.telemetryInitialized; }
    bool isSendingEnabled() const override { return m_log.telemetrySending; }
    void setSendingEnabled(bool enabled) override { m_log.telemetrySending = enabled; }

private:
    SeamLog &m_log;
};

class FakeUpdateCheck final : public IUpdateCheck
{
public:
    explicit FakeUpdateCheck(SeamLog &log) : m_log(log) {}
    void loadStoredNews(const QByteArray &document) override
    {
        m_log.storedNews = document;
        ++m_log.storedNewsLoads;
    }
    bool runUpdateCheck(bool silent) override
    {
        m_log.updateChecks.push_back(silent);
        return m_log.updateCheckResult;
    }
    void showWhatsNew(WhatsNewScenario scenario, bool required) override
    {
        m_log.whatsNew.emplace_back(int(scenario), required);
    }
    void showLatestMessage() override {}
    void updateParameterDatabase() override {}

private:
    SeamLog &m_log;
};

class FakeAiTools final : public IAiTools
{
public:
    explicit FakeAiTools(SeamLog &log) : m_log(log) {}
    QString configToolPath() const override { return m_log.aiToolPath; }
    QStringList configToolArguments() const override { return {QStringLiteral("check")}; }
    bool parseToolStatuses(const QByteArray &, const QString &, AiToolScanResult *, QString *) const override
    {
        return false;
    }
    AiToolsDialogResult runDialog(bool enabled, QWidget *, const TelemetryAction &) override
    {
        AiToolsDialogResult result;
        result.aiToolsEnabled = enabled;
        return result;
    }

private:
    SeamLog &m_log;
};

// Installs stand-ins for every seam while it lives.
class ScopedSeams
{
public:
    explicit ScopedSeams(SeamLog &log)
    {
        EditorSeams seams;
        seams.makeApiServer = [&log](zentrel_editor *window) { return new FakeApiServer(window, log); };
        seams.makeAccountMenu = [&log](zentrel_editor *window, QToolBar *toolBar, QAction *action) {
            ++log.accountMenus;
            return new AccountMenu(window, toolBar, action);
        };
        seams.makePatchBrowser = [&log](QWidget *parent) {
            ++log.patchBrowsers;
            return new LoomcrateBrowser(parent);
        };
        seams.makeTelemetry = [&log](zentrel_editor *) { return std::make_unique<FakeTelemetry>(log); };
        seams.makeAiTools = [&log](zentrel_editor *) { return std::make_unique<FakeAiTools>(log); };
        seams.makeUpdateCheck = [&log](zentrel_editor *) { return std::make_unique<FakeUpdateCheck>(log); };
        m_previous = setEditorSeams(std::move(seams));
    }
    ~ScopedSeams() { setEditorSeams(std::move(m_previous)); }
    ScopedSeams(const ScopedSeams &) = delete;
    ScopedSeams &operator=(const ScopedSeams &) = delete;

private:
    EditorSeams m_previous;
};

// A serial layer over the simulated hub's back-end: no hub until one is added to the back-end.
inline std::unique_ptr<SerialAPI> simulatedSerial(std::vector<std::shared_ptr<SimHubPort>> ports = {})
{
    auto backend = std::make_unique<SimHubSerialBackend>();
    for (auto &port : ports)
        backend->add(std::move(port));
    return std::make_unique<SerialAPI>(std::move(backend));
}

// Empties the settings store the window reads (the test program's private XDG folders).
inline void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

// The seams, the serial layer and a window over them, built as in the editor's UI tests: with the
// application property "editorUiTestMode" set, so the window opens no telemetry store of its own
// (the stand-in telemetry answers as opened by itself).
struct WindowRig
{
    SeamLog log;
    ScopedSeams seams{log};
    std::unique_ptr<SerialAPI> serial = simulatedSerial();
    std::unique_ptr<zentrel_editor> window;

    WindowRig()
    {
        qApp->setProperty("editorUiTestMode", true);
#ifdef ZT_APP_HELP_PAGES_DIR
        setDocumentationDirectory(QStringLiteral(ZT_APP_HELP_PAGES_DIR));
#endif
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
    }
    ~WindowRig()
    {
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
    }
};

} // namespace app_test
