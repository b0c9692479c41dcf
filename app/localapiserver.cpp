/*
 * Base server that never listens: start always fails, stop always succeeds, and every setting and
 * change is discarded.
 */
#include "app/localapiserver.h"

LocalApiServer::LocalApiServer(QObject *parent) : QObject(parent) {}

LocalApiServer::~LocalApiServer() = default;

bool LocalApiServer::isListening() const
{
    return false;
}

bool LocalApiServer::start()
{
    return false;
}

bool LocalApiServer::stop()
{
    return true;
}

void LocalApiServer::setEnabled(bool) {}

void LocalApiServer::notifyResourceChanged(qint64, const QString &) {}
