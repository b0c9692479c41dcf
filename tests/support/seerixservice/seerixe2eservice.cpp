// zt-seerix-e2e-service: the fake Seerix service as a process of its own, with the account it
// serves, for the end-to-end runs of zentrel-seerix (never installed). Run inside a session bus
// with an unlocked keyring and a private HOME:
//
//   1. writes a signed-in account with an installation key and a Seerix context into the account
//      directory of the built-in configuration, through the account library and the platform
//      keyring, as the editor would;
//   2. makes a test CA and starts the fake service (TLS, 127.0.0.1) bound to that account;
//   3. prints one JSON line {"endpoint": ..., "ca": ...};
//   4. answers commands on standard input, one line each, until input ends:
//        log   -> {"position": n, "admitted": [positions...], "controls": n, "verdicts": [...]}
//        hold  -> the next signed request's reply is held until a control request names it
//                 (or 60 s pass); answers {"ok": true}

#include "fakeseerixservice.h"

#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/secretstore.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <ctime>
#include <iostream>
#include <string>

namespace {

int fail(const QString &what)
{
    std::cerr << "zt-seerix-e2e-service: " << what.toStdString() << '\n';
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const ztaccount::AccountConfig config = ztaccount::AccountConfig::builtIn();
    std::unique_ptr<ztaccount::SecretStore> secrets = ztaccount::createPlatformSecretStore();

    ztaccount::AccountStore store(config);
    ztaccount::AccountSnapshot snapshot;
    QString error;
    if (!store.open(error) || !store.readSnapshot(snapshot, *secrets, error)
        || !store.ensureVault(snapshot, *secrets, error) || !store.readSnapshot(snapshot, *secrets, error))
        return fail(QStringLiteral("vault: ") + error);
    const QByteArray installationKey = ztaccount::randomBytes(32);
    snapshot.signer = QStringLiteral("installation-") + ztaccount::randomToken();
    if (!secrets->write(snapshot.signer, installationKey, error))
        return fail(QStringLiteral("installation key: ") + error);
    const QString installation = QStringLiteral("zti_") + ztaccount::randomToken();
    const QString jkt = ztaccount::jwkThumbprint(ztaccount::ed25519PublicJwk(installationKey));
    snapshot.state.insert(QStringLiteral("installation_id"), installation);
    snapshot.state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
    snapshot.state.insert(QStringLiteral("jkt"), jkt);
    if (!store.commitSnapshot(snapshot, *secrets, error) || !store.readSnapshot(snapshot, *secrets, error))
        return fail(QStringLiteral("sign-in: ") + error);
    const QString chain = ztaccount::randomToken();
    const QString token = QStringLiteral("zts_") + ztaccount::randomToken();
    snapshot.seerixBootstrap = QJsonObject{{QStringLiteral("chainToken"), chain},
        {QStringLiteral("installationId"), installation}, {QStringLiteral("keyThumbprint"), jkt},
        {QStringLiteral("chainPosition"), 0}, {QStringLiteral("token"), token},
        {QStringLiteral("tokenType"), QStringLiteral("DPoP")},
        {QStringLiteral("audience"), QStringLiteral("urn:varnek:zentrel:seerix")},
        {QStringLiteral("credentialRevision"), 1}, {QStringLiteral("expiresAt"), double(std::time(nullptr) + 3600)},
        {QStringLiteral("clearToken"), false}};
    if (!store.commitSnapshot(snapshot, *secrets, error))
        return fail(QStringLiteral("Seerix context: ") + error);

    zttest::TestCertificateAuthority authority;
    if (!authority.isValid())
        return fail(QString::fromStdString(authority.error()));
    zttest::FakeSeerixService service(authority, [] { return std::int64_t(std::time(nullptr)); });
    if (!service.isRunning())
        return fail(QStringLiteral("the service did not start"));
    service.bind(token.toStdString(), jkt.toStdString(), installation.toStdString(), chain.toStdString());

    std::cout << nlohmann::json{{"endpoint", service.endpoint()}, {"ca", authority.caCertificatePath()}}.dump()
              << std::endl;
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "log") {
            nlohmann::json admitted = nlohmann::json::array();
            nlohmann::json verdicts = nlohmann::json::array();
            int controls = 0;
            for (const auto &entry : service.log()) {
                verdicts.push_back(entry.verdict);
                controls += entry.verdict == "control";
                if (entry.verdict == "admitted" || entry.verdict == "recovered")
                    admitted.push_back(entry.position);
            }
            std::cout << nlohmann::json{{"position", service.position()}, {"admitted", admitted},
                             {"controls", controls}, {"verdicts", verdicts}}
                             .dump()
                      << std::endl;
        } else if (command == "hold") {
            service.queueFault(zttest::FakeSeerixService::Fault{zttest::FakeSeerixService::FaultKind::HeldReply, "", 60000});
            std::cout << "{\"ok\":true}" << std::endl;
        } else {
            std::cout << "{\"ok\":false}" << std::endl;
        }
    }
    return 0;
}
