#pragma once

// The Seerix context: the installation binding, access token and request chain that the editor's
// account obtains and zentrel-seerix uses, kept in one row of the account database with its state
// sealed under a key of its own ("seerix-vault-" + token). A plain value.

#include <QJsonObject>
#include <QString>

namespace ztaccount {

struct SeerixContext
{
    qint64 generation = 0;  // the account generation the context belongs to
    qint64 revision = 0;    // write counter of the row; 0 for a context not yet stored
    QString installation;   // installation id, "zti_" + 43 characters
    QString signer;         // keyring name of the installation key that signs Seerix requests
    QString keyRef;         // keyring name of this context's 32-byte key
    QJsonObject state;      // the sealed part
};

} // namespace ztaccount
