#pragma once

// A one-answer HTTP server on 127.0.0.1 for the download tests: every request gets the same
// status and body, and the server counts the requests it saw. Lives on the test's (GUI) thread;
// it serves while that thread runs an event loop.

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

namespace app_test {

class LocalHttpServer : public QTcpServer
{
public:
    LocalHttpServer(int status, QByteArray body) : m_status(status), m_body(std::move(body))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (!request->contains("\r\n\r\n"))
                        return;
                    ++requests;
                    if (onRequest)
                        onRequest();
                    if (hold)
                        return;
                    QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Length: " +
                                        QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
                    socket->write(answer);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url(const QString &path = QStringLiteral("/fw.vfw")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }

    int requests = 0;
    bool hold = false;                 // leave every request unanswered
    std::function<void()> onRequest;  // told of each whole request

private:
    int m_status;
    QByteArray m_body;
};

} // namespace app_test
