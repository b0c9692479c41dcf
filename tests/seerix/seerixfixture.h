#pragma once

// A bound account with a Seerix context, for the Seerix client's tests: the account directory of
// the account tests (temporary folder, in-memory keyring, fixed wall clock, shortened lock waits),
// a signed-in account with its installation key, the editor's first Seerix bootstrap (token, chain
// at position 0), private XDG_DATA_HOME and ZENTREL_MCP_STATE_DIR, and on demand the fake Seerix
// service bound to that account and a client pointed at it.

#include "seerix/seerixclient.h"
#include "seerix/seerixstore.h"

#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/seerixstorage.h"

#include "account/accountfixture.h"
#include "support/seerixservice/fakeseerixservice.h"
#include "support/testca.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace seerix_fixture {

using account_fixture::kNow;

class SeerixAccount : public account_fixture::AccountDirectory
{
protected:
    void SetUp() override
    {
        AccountDirectory::SetUp();
        ASSERT_TRUE(m_environment.isValid());
        setenv("XDG_DATA_HOME", m_environment.filePath(QStringLiteral("data")).toUtf8().constData(), 1);
        setenv("ZENTREL_MCP_STATE_DIR", m_environment.filePath(QStringLiteral("mcp")).toUtf8().constData(), 1);
        ztaccount::AccountTimings timings = ztaccount::accountTimings();
        timings.seerixRenewLockWaitMs = 300;
        ztaccount::setAccountTimings(timings);
        m_savedSeerixTimings = ztseerix::seerixTimings();
        ztseerix::SeerixTimings seerix = m_savedSeerixTimings;
        seerix.renewReadMs = 5000;
        ztseerix::setSeerixTimings(seerix);

        account = boundAccount();
        chain = ztaccount::randomToken();
        token = QStringLiteral("zts_") + ztaccount::randomToken();
        ztaccount::AccountStore store(config);
        ztaccount::AccountSnapshot snapshot;
        QString error;
        ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error)) << error.toStdString();
        snapshot.seerixBootstrap = QJsonObject{{QStringLiteral("chainToken"), chain},
            {QStringLiteral("installationId"), installationId}, {QStringLiteral("keyThumbprint"), jkt},
            {QStringLiteral("chainPosition"), 0}, {QStringLiteral("token"), token},
            {QStringLiteral("tokenType"), QStringLiteral("DPoP")},
            {QStringLiteral("audience"), QStringLiteral("urn:varnek:zentrel:seerix")},
            {QStringLiteral("credentialRevision"), 3}, {QStringLiteral("expiresAt"), double(kNow + 3600)},
            {QStringLiteral("clearToken"), false}};
        ASSERT_TRUE(store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();
        context = load();
    }

    void TearDown() override
    {
        client.reset();
        service.reset();
        ztseerix::setSeerixTimings(m_savedSeerixTimings);
        unsetenv("ZENTREL_MCP_STATE_DIR");
        unsetenv("XDG_DATA_HOME");
        AccountDirectory::TearDown();
    }

    ztaccount::SeerixContext load()
    {
        ztaccount::SeerixContext loaded;
        QString error;
        EXPECT_TRUE(ztaccount::loadSeerixContext(config, secrets, loaded, error)) << error.toStdString();
        return loaded;
    }

    ztaccount::AccountStorage storage()
    {
        ztaccount::AccountStorage made;
        made.config = config;
        made.secrets = secrets.handle(ztaccount::KeyringPrompt::Never);
        return made;
    }

    // Starts the fake service bound to the account and a client for it.
    void startService(ztseerix::Client::RenewOverride renew = {})
    {
        ASSERT_TRUE(ca.isValid()) << ca.error();
        service = std::make_unique<zttest::FakeSeerixService>(ca, [] { return ztaccount::nowSeconds(); });
        ASSERT_TRUE(service->isRunning());
        service->bind(token.toStdString(), jkt.toStdString(), installationId.toStdString(), chain.toStdString());
        config.seerixEndpoint = QString::fromStdString(service->endpoint());
        client = std::make_unique<ztseerix::Client>(config,
            [this] { return secrets.handle(ztaccount::KeyringPrompt::Never); }, std::move(renew),
            ca.caCertificatePath());
    }

    // A "tools/call" of a tool with this id.
    static QByteArray toolCall(int id, const char *tool = "zentrel_list_pipes")
    {
        return QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id)
            + R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":{}}})";
    }

    // One request through runSeerixRequest with a new operation id.
    mcp_stdio_http::UpstreamResponse run(const QByteArray &body, bool *admittedOut = nullptr,
        const QString &operationId = QString(), QJsonObject *pendingOut = nullptr)
    {
        mcp_stdio_http::UpstreamResponse out;
        bool admitted = false;
        client->runSeerixRequest(out, body, operationId, QString(), false, mcp_stdio_http::ForwardOptions(),
            admitted, load(), pendingOut);
        if (admittedOut)
            *admittedOut = admitted;
        return out;
    }

    ztaccount::AccountSnapshot account;
    ztaccount::SeerixContext context;
    QString chain;
    QString token;
    zttest::TestCertificateAuthority ca;
    std::unique_ptr<zttest::FakeSeerixService> service;
    std::unique_ptr<ztseerix::Client> client;

private:
    QTemporaryDir m_environment;
    ztseerix::SeerixTimings m_savedSeerixTimings;
};

} // namespace seerix_fixture
