#include "app/webgettask.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QTimer>

#include <limits>

WebGetTask::WebGetTask(const QUrl &address, QObject *parent) : QObject(parent), m_address(address)
{
    setAutoDelete(false);
}

WebGetTask::~WebGetTask()
{
    waitForDone();
}

void WebGetTask::start()
{
    m_started = true;
    QThreadPool::globalInstance()->start(this);
}

void WebGetTask::waitForDone()
{
    if (!m_started)
        return;
    m_done.acquire();
    m_done.release();
}

int WebGetTask::errorCode() const
{
    QMutexLocker lock(&m_mutex);
    return m_errorCode;
}

QByteArray WebGetTask::data() const
{
    QMutexLocker lock(&m_mutex);
    return m_data;
}

void WebGetTask::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    m_errorCode = kCancelled;
}

void WebGetTask::setOutcome(int code, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    if (m_cancelled)
        return;
    m_errorCode = code;
    if (code == 0)
        m_data = bytes;
}

void WebGetTask::run()
{
    bool cancelledEarly = false;
    {
        QMutexLocker lock(&m_mutex);
        cancelledEarly = m_cancelled;
    }
    if (!cancelledEarly) {
        QNetworkAccessManager manager;
        QNetworkRequest request(m_address);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [this](qint64 received, qint64 total) {
            // Progress in KiB keeps large files within an int.
            if (total > 0)
                emit progressMaximumChanged(int(qMin<qint64>(total / 1024 + 1, std::numeric_limits<int>::max())));
            emit progressChanged(int(qMin<qint64>(received / 1024, std::numeric_limits<int>::max())));
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [this, reply] {
            QMutexLocker lock(&m_mutex);
            if (m_cancelled)
                reply->abort();
        });
        poll.start(kCancelPollMs);
        if (!reply->isFinished())
            loop.exec();
        poll.stop();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        int code = 0;
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
            code = status.toInt();
        else if (reply->error() != QNetworkReply::NoError)
            code = int(reply->error());
        setOutcome(code, code == 0 ? reply->readAll() : QByteArray());
        delete reply;
    }
    emit finished();
    m_done.release();
}
