#pragma once

// The AI-tools integration as the main window drives it: the configuration program it runs at
// start-up with "check" to learn whether the AI clients' entries are current, the reading of that
// program's report, and the modal AI-tools dialog. The AI-tools library implements it and installs
// a factory for it (editorseams.h); the window's default, NoAiTools, finds no program and shows
// no dialog. GUI thread only.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QWidget;

// What a check found: tool id to state text ("not_detected", "configured", "unconfigured",
// "outdated"), and the number of report entries that could not be read.
struct AiToolScanResult
{
    QVariantMap states;
    int invalidCount = 0;
};

// What the AI-tools dialog left behind.
struct AiToolsDialogResult
{
    bool accepted = false;
    bool aiToolsEnabled = false; // the setting chosen; the caller keeps its own when not accepted
    AiToolScanResult tools;
};

class IAiTools
{
public:
    // A telemetry action the dialog asks the window to record (action, tool id).
    using TelemetryAction = std::function<void(const QString &action, const QString &toolId)>;

    virtual ~IAiTools() = default;

    // The configuration program beside the editor; empty when none is found.
    virtual QString configToolPath() const = 0;
    virtual QStringList configToolArguments() const = 0;
    // Reads the program's report, the states under `stateKey`; false with a reason when it is
    // not a report.
    virtual bool parseToolStatuses(const QByteArray &output, const QString &stateKey, AiToolScanResult *result,
                                   QString *error) const = 0;
    // Runs the dialog modally over `parent` with the current setting.
    virtual AiToolsDialogResult runDialog(bool aiToolsEnabled, QWidget *parent,
                                          const TelemetryAction &telemetryAction) = 0;
};

class NoAiTools final : public IAiTools
{
public:
    QString configToolPath() const override { return {}; }
    QStringList configToolArguments() const override { return {QStringLiteral("check")}; }
    bool parseToolStatuses(const QByteArray &output, const QString &stateKey, AiToolScanResult *result,
                           QString *error) const override;
    // Shows nothing: not accepted, the setting as it was, no tools.
    AiToolsDialogResult runDialog(bool aiToolsEnabled, QWidget *parent, const TelemetryAction &telemetryAction) override;
};
