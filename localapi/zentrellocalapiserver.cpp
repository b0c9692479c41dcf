#include "localapi/zentrellocalapiserver.h"

#include "localapi/localapiaccount.h"
#include "localapi/localapihandlers.h"
#include "localapi/loopbackhttpserver.h"
#include "localapi/shared/discoveryfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QUuid>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int kStatsPeriodMs = 300000;

QString newUuidText()
{
    // QUuid::createUuid draws from the system's random source; lower-case 8-4-4-4-12 without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

ZentrelLocalApiServer::ZentrelLocalApiServer(std::unique_ptr<ILocalApiHandlers> handlers,
                                             std::unique_ptr<ILocalApiAccount> account, Options options,
                                             QObject *parent)
    : LocalApiServer(parent)
    , m_handlers(std::move(handlers))
    , m_account(account ? std::move(account) : std::make_unique<NoLocalApiAccount>())
    , m_limits(options.limits)
    , m_stats(
          [this](const QString &method, const QString &route, int status, quint64 windowToken) {
              // From a worker, after the answer went out: emitted on the GUI thread, and only while
              // the counting window it was made in is still the current one.
              QMetaObject::invokeMethod(
                  this,
                  [this, method, route, status, windowToken] {
                      if (m_stats.isCurrentWindow(windowToken))
                          emit requestHandled(method, route, status);
                  },
                  Qt::QueuedConnection);
          },
          [this](qint64 elapsedMs, const QVariantList &rows) { emit requestSummary(elapsedMs, rows); })
    , m_router(m_handlers.get(), m_account.get(), std::move(options.clock), m_limits)
{
    m_statsTimer.setInterval(kStatsPeriodMs);
    m_statsTimer.setSingleShot(false);
    m_statsTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_statsTimer, &QTimer::timeout, this, &ZentrelLocalApiServer::flushRequestStats);
}

ZentrelLocalApiServer::~ZentrelLocalApiServer()
{
    stop();
}

bool ZentrelLocalApiServer::isListening() const
{
    return m_server != nullptr;
}

bool ZentrelLocalApiServer::start()
{
    if (m_server)
        return true;

    m_ownerId = newUuidText();
    m_authToken = newUuidText();
    m_router.setAuthToken(m_authToken.toUtf8());
    // The status route answers the editor's state as taken last; take it before the first request.
    m_router.publishEditorStatus();
    GuardedHttpLimits connections;
    connections.maxHeadBytes = size_t(std::max(1, m_limits.maxHeadBytes));
    connections.headDeadlineMs = m_limits.headDeadlineMs;
    connections.idleMs = m_limits.idleConnectionMs;
    connections.maxConnections = m_limits.maxConnections;
    connections.workerThreads = m_limits.workerThreads;
    connections.drainMs = m_limits.refusedConnectionDrainMs;
    connections.bodyMinBytesPerSecond = m_limits.bodyMinBytesPerSecond;
    connections.maxHeldBodyBytes = m_limits.maxHeldBodyBytes;
    connections.quickThreads = m_limits.quickWorkerThreads;
    m_server = std::make_unique<LoopbackHttpServer>(
        m_router, m_limits.maxBodyBytes, connections,
        [this](const QString &method, const QString &path, int status) { m_stats.recordRequest(method, path, status); });

    const int port = m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        m_server.reset();
        clearRun();
        return false;
    }
    m_baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    if (!writeDiscoveryRecord()) {
        // Bound but never listened: deleting the server closes its socket.
        m_server.reset();
        clearRun();
        return false;
    }
    setEnabled(m_enabled);

    m_listenerDone = false;
    LoopbackHttpServer *server = m_server.get();
    m_listener = std::make_unique<std::thread>([this, server] {
        server->listen_after_bind();
        m_listenerDone = true;
    });
    // The library's stop() only takes effect once its accept loop runs.
    while (!server->is_running() && !m_listenerDone)
        std::this_thread::yield();
    return true;
}

bool ZentrelLocalApiServer::stop()
{
    if (!m_server)
        return true;

    removeDiscoveryFileIfOwned(m_ownerId);
    // Requests waiting for the GUI thread (which is here) or for a change answer now; then no
    // connection waits for input any more, and the accept loop ends and joins its pool.
    m_router.beginStop();
    m_server->stop();
    m_server->interruptConnections();
    if (m_listener && m_listener->joinable())
        m_listener->join();
    m_listener.reset();
    m_server.reset();

    m_statsTimer.stop();
    // Reports posted by the workers still emit requestHandled before the last summary.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_stats.stop();
    clearRun();
    m_router.reset();
    return true;
}

void ZentrelLocalApiServer::clearRun()
{
    m_ownerId.clear();
    m_authToken.clear();
    m_baseUrl.clear();
    m_router.setAuthToken(QByteArray());
}

void ZentrelLocalApiServer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    const bool counting = enabled && isListening();
    m_stats.setActive(counting);
    if (counting)
        m_statsTimer.start();
    else
        m_statsTimer.stop();
}

void ZentrelLocalApiServer::notifyResourceChanged(qint64 sequence, const QString &uri)
{
    m_router.notifyResourceChanged(quint64(sequence), uri);
}

void ZentrelLocalApiServer::flushRequestStats()
{
    m_stats.takeSummary(false);
}

bool ZentrelLocalApiServer::writeDiscoveryRecord()
{
    EditorDiscoveryRecord record;
    record.ownerId = m_ownerId;
    record.authToken = m_authToken;
    record.baseUrl = m_baseUrl;
    record.updatedAtMs = QDateTime::currentMSecsSinceEpoch();
    record.pid = qint32(QCoreApplication::applicationPid());
    QString error;
    if (writeDiscoveryFile(record, &error))
        return true;
    // Nothing but this line tells why no AI tool finds the editor.
    qWarning().noquote() << "Loopback interface not started:" << error;
    return false;
}
