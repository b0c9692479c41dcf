#pragma once

// The account diagnostics log for tests: while an AccountLogCapture lives, the log's lines go to
// it instead of standard error, and it starts from a log that is off (the session, counters and
// repeat table forgotten). `start` runs the editor's start-up with ZT_ACCOUNT_LOG set to a value.
// At its end the log is off again and the previous sink and variable are back. One at a time.

#include "account/accountconfig.h"
#include "account/accountlog.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <vector>

class AccountLogCapture
{
public:
    AccountLogCapture()
        : m_hadVariable(qEnvironmentVariableIsSet("ZT_ACCOUNT_LOG")), m_variable(qgetenv("ZT_ACCOUNT_LOG"))
    {
        ztaccount::testhooks::resetLogSession();
        m_previousSink = ztaccount::setLogSink([this](const QByteArray &line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~AccountLogCapture()
    {
        ztaccount::testhooks::resetLogSession();
        ztaccount::setLogSink(m_previousSink);
        if (m_hadVariable)
            qputenv("ZT_ACCOUNT_LOG", m_variable);
        else
            qunsetenv("ZT_ACCOUNT_LOG");
    }
    AccountLogCapture(const AccountLogCapture &) = delete;
    AccountLogCapture &operator=(const AccountLogCapture &) = delete;

    // Sets ZT_ACCOUNT_LOG (unset for a null value) and calls startLogSession.
    void start(const char *variable = "1",
        const ztaccount::AccountConfig &config = ztaccount::AccountConfig::builtIn())
    {
        if (variable)
            qputenv("ZT_ACCOUNT_LOG", variable);
        else
            qunsetenv("ZT_ACCOUNT_LOG");
        ztaccount::startLogSession(config);
    }

    // The lines written so far, as written.
    std::vector<QByteArray> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The event object of each line (the value of "zt_account"); an empty object for a line that
    // is not one whole record.
    std::vector<QJsonObject> events() const
    {
        std::vector<QJsonObject> result;
        for (const QByteArray &line : lines()) {
            QJsonObject event;
            if (line.endsWith('\n') && line.count('\n') == 1) {
                const QJsonDocument document = QJsonDocument::fromJson(line);
                if (document.isObject() && document.object().size() == 1)
                    event = document.object().value(QStringLiteral("zt_account")).toObject();
            }
            result.push_back(event);
        }
        return result;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_lines;
    ztaccount::LogSink m_previousSink;
    bool m_hadVariable;
    QByteArray m_variable;
};
