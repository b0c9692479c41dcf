#pragma once

// What the AI-tools tests share: a private home for the real zentrel-mcp-config (the test creates the
// clients' folders in it), small fake configuration programs written as shell scripts for the
// failures the real one never shows, and the wait for the dialog's runs through QProcess::finished.

#include "localapi/mcpconfigdialog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#ifndef ZT_MCP_CONFIG_EXE
#error "ZT_MCP_CONFIG_EXE must name the built zentrel-mcp-config"
#endif

namespace aitools_test {

// The built configuration program, in the folder of the editor and the two servers.
inline QString realToolPath()
{
    return QStringLiteral(ZT_MCP_CONFIG_EXE);
}

// The server the entries it writes start: zentrel-mcp beside it (its own folder, links resolved).
inline QString serverBesideTool(const char *name)
{
    return QFileInfo(realToolPath()).canonicalPath() + QLatin1Char('/') + QLatin1String(name);
}

// A bound on one run of a configuration program (a sanitized build on a loaded machine); the
// tests wait for runs to end, never for a time.
inline constexpr int kRunBoundMs = 60000;

// HOME and the data folder of the test process (and so of the programs it starts) in a fresh
// temporary folder, and the clients' location variables cleared, for the object's life. The
// configuration folder stays the test program's own private one (the settings store has read it
// already).
class PrivateHome
{
public:
    PrivateHome()
    {
        EXPECT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath(QStringLiteral("home"));
        for (const char *name : {"HOME", "XDG_DATA_HOME", "CODEX_HOME", "CLAUDE_CONFIG_DIR", "COPILOT_HOME"}) {
            m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
            qunsetenv(name);
        }
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.path() + QStringLiteral("/data")));
    }
    ~PrivateHome()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    QString home() const { return m_root.path() + QStringLiteral("/home"); }
    QString path(const QString &relative) const { return home() + QLatin1Char('/') + relative; }
    void makeDir(const QString &relative) const { ASSERT_TRUE(QDir(home()).mkpath(relative)); }
    void write(const QString &relative, const QByteArray &bytes) const
    {
        QDir(home()).mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray read(const QString &relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The command of a server entry in a JSON client file ("" when there is none).
    QString entryCommand(const QString &relative, const char *server) const
    {
        const QJsonObject servers =
            QJsonDocument::fromJson(read(relative)).object().value(QStringLiteral("mcpServers")).toObject();
        return servers.value(QLatin1String(server)).toObject().value(QStringLiteral("command")).toString();
    }

private:
    QTemporaryDir m_root;
    std::map<std::string, std::optional<QByteArray>> m_saved;
};

// A configuration program of the test's own: a shell script in a temporary folder that appends its
// arguments to runs.log and then runs `body` (with the action word in $1).
class FakeTool
{
public:
    explicit FakeTool(const QByteArray &body)
    {
        EXPECT_TRUE(m_dir.isValid());
        QFile script(path());
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(m_dir.path()) + "/runs.log'\n" + body + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path() const { return m_dir.path() + QStringLiteral("/fake-mcp-config"); }
    // The argument lists of the runs so far, in order.
    QStringList runs() const
    {
        QFile log(m_dir.path() + QStringLiteral("/runs.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
};

// A shell case arm that prints `json` as the answer to the action word `action`.
inline QByteArray answerWith(const char *action, const QByteArray &json)
{
    return QByteArray(action) + ") cat <<'ZTJSON'\n" + json + "\nZTJSON\n;;\n";
}

// A "manual" answer of the shape the real program gives.
inline QByteArray manualAnswer()
{
    return R"({"help": "Configure both.", "zentrel_mcp": "/opt/zentrel/zentrel-mcp",
               "zentrel_seerix_mcp": "/opt/zentrel/zentrel-seerix", "zentrel_seerix_passthrough_environment": []})";
}

inline bool registerProcessTypes()
{
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    return true;
}

// A widget of a form by its object name; the test fails at once when there is none.
template<class T>
T *child(const QWidget &parent, const char *name)
{
    T *found = parent.findChild<T *>(QLatin1String(name));
    if (!found)
        ADD_FAILURE() << "no " << name;
    return found;
}

// The dialog with a spy on its runs' ends and the argument lists of the runs started.
struct DialogRig
{
    explicit DialogRig(bool aiToolsEnabled, const QString &toolPath)
        : dialog(aiToolsEnabled)
    {
        dialog.setToolLocator([toolPath] { return toolPath; });
        QObject::connect(&dialog.toolProcess(), &QProcess::started, &dialog,
                         [this] { started << dialog.toolProcess().arguments().join(QLatin1Char(' ')); });
    }

    // Waits through QProcess::finished until no run is active (a check is followed by the quiet
    // fetch of the manual instructions, a batch by its next run); false when a run did not end.
    bool waitUntilIdle()
    {
        while (dialog.isBusy()) {
            const int before = finished.count();
            if (!finished.wait(kRunBoundMs) && finished.count() == before)
                return false;
        }
        return true;
    }
    // Shows the dialog, which starts the first check with AI tools on, and waits for it.
    bool showAndWait()
    {
        dialog.show();
        return waitUntilIdle();
    }
    QString status() const { return child<QLabel>(dialog, "statusLabel")->text(); }
    QPushButton *button(const char *name) const { return child<QPushButton>(dialog, name); }
    QTableWidget *table() const { return child<QTableWidget>(dialog, "toolsTable"); }
    // The row button of the client named `name`; null when the row has none.
    QPushButton *rowButton(const QString &name) const
    {
        QTableWidget *tools = table();
        for (int row = 0; row < tools->rowCount(); ++row) {
            if (tools->item(row, 0) && tools->item(row, 0)->text() == name)
                return qobject_cast<QPushButton *>(tools->cellWidget(row, 2));
        }
        return nullptr;
    }

    // The spy keeps the finished signal's arguments, an exit status among them.
    bool typesRegistered = registerProcessTypes();
    McpConfigDialog dialog;
    QSignalSpy finished{&dialog.toolProcess(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished)};
    QStringList started;
};

// The status label's text for a status without a restart note.
inline QString statusOf(const char *text)
{
    return QString::fromUtf8(text) + QStringLiteral("\n\n");
}

} // namespace aitools_test
