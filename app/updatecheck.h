#pragma once

// The update check, the news document and the What's New dialog as the main window drives them.
// The update library implements it and installs a factory for it (editorseams.h); the window's
// default, NoUpdateCheck, never runs a check and shows nothing. GUI thread only.

#include "app/webgettask.h"

#include <QByteArray>
#include <QString>

// Why What's New is shown.
enum WhatsNewScenario : int {
    WHATS_NEW_STARTUP = 1,         // once per editor version, at start-up
    WHATS_NEW_FIRMWARE = 2,        // a device's firmware changed
    WHATS_NEW_COMMAND = 3,         // the "&What's New?" command
    WHATS_NEW_EDITOR_UPDATE = 4,   // an editor update is offered
    WHATS_NEW_FIRMWARE_UPDATE = 5, // a firmware update is offered
};

class IUpdateCheck
{
public:
    virtual ~IUpdateCheck() = default;

    // The news document kept in the settings store ("version3" / "whatsNew"), read at start-up.
    virtual void loadStoredNews(const QByteArray &document) = 0;
    // Checks for updates; false when it did not run or showed nothing.
    virtual bool runUpdateCheck(bool silent) = 0;
    virtual void showWhatsNew(WhatsNewScenario scenario, bool required) = 0;
    virtual void showLatestMessage() = 0;
    virtual void updateParameterDatabase() = 0;
    // Firmware components: 1 the firmware, 2 the bootloader. True when the update information
    // offers a version of the component that should replace `version` ("major.minor.patch").
    virtual bool isComponentUpdateAvailable(const QString &version, int component)
    {
        Q_UNUSED(version);
        Q_UNUSED(component);
        return false;
    }
    // Reports the update information for the component against `version`; silent shows
    // nothing unless a newer version exists, required marks the update as needed to go on. True
    // when a dialog was shown.
    virtual bool reportUpdateCheckResult(const QString &version, int component, bool silent, bool required)
    {
        Q_UNUSED(version);
        Q_UNUSED(component);
        Q_UNUSED(silent);
        Q_UNUSED(required);
        return false;
    }
    // The latest known release of a component (0 editor, 1 firmware, 2 bootloader); empty when none.
    virtual online_version_t component(int index) const
    {
        Q_UNUSED(index);
        return online_version_t();
    }
};

class NoUpdateCheck final : public IUpdateCheck
{
public:
    void loadStoredNews(const QByteArray &) override {}
    bool runUpdateCheck(bool) override { return false; }
    void showWhatsNew(WhatsNewScenario, bool) override {}
    void showLatestMessage() override {}
    void updateParameterDatabase() override {}
};
