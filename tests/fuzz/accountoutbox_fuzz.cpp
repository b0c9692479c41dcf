// The installation's state from the input: a logout outbox, a login outcome and an installation
// record (each a JSON text, made an array or object when it is not one), with the service's
// answers (statuses) from the input, through deliverLogoutOutbox, completeLogin and
// applyInstallationRecord over the tests' in-memory keyring, an account database in memory and an
// in-process transport. Nothing may crash; no logout request goes out but for a due entry whose
// "operation" is "revoke_installation", and each carries that entry's credential; an installation
// name taken is at most 120 UTF-8 bytes, trimmed, not empty and without control characters.

#include "account/accountclient.h"
#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/installationstate.h"
#include "account/keymaterial.h"
#include "account/servicetransport.h"
#include "account/strictjson.h"
#include "accountfuzzinput.h"

#include "support/manualaccountclock.h"
#include "support/memorysecretstore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace ztaccount;

constexpr qint64 kNow = 1'700'000'000;
const QString kSigner = QStringLiteral("installation-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");

using accountfuzz::check;
using accountfuzz::Input;

// Answers every request in turn with the input's statuses; records the requests.
class RecordingTransport final : public IServiceTransport
{
public:
    std::vector<uint8_t> statuses;
    std::vector<ServiceExchange> requests;

    ServiceReply exchange(const ServiceExchange &request) override
    {
        static const int kStatuses[] = {200, 204, 410, 401, 500, 503, 0};
        requests.push_back(request);
        ServiceReply reply;
        const uint8_t pick = requests.size() <= statuses.size() ? statuses[requests.size() - 1] : 0;
        reply.status = kStatuses[pick % std::size(kStatuses)];
        reply.received = reply.status != 0;
        if (request.target.find("/challenge") != std::string::npos)
            reply.body = "{\"nonce\":\"n\"}";
        return reply;
    }
};

QJsonValue jsonFrom(const QByteArray &text)
{
    QJsonObject object;
    if (parseStrictJsonObject(text, object))
        return object;
    // An array is read as the member of an object.
    if (parseStrictJsonObject("{\"a\":" + text + "}", object))
        return object.value(QStringLiteral("a"));
    return QJsonValue();
}

QString workspaceTemplate()
{
    if (QDir(QStringLiteral("/dev/shm")).exists())
        return QStringLiteral("/dev/shm/zt-accountoutbox-fuzz-XXXXXX");
    return QDir::temp().filePath(QStringLiteral("zt-accountoutbox-fuzz-XXXXXX"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ManualAccountClock clock(kNow * 1000);
    Input input(data, size);
    const QJsonArray outbox = jsonFrom(input.bytes()).toArray();
    const QJsonObject outcome = jsonFrom(input.bytes()).toObject();
    const QJsonObject record = jsonFrom(input.bytes()).toObject();
    RecordingTransport transport;
    const QByteArray statuses = input.bytes();
    transport.statuses.assign(statuses.begin(), statuses.end());

    QTemporaryDir folder(workspaceTemplate());
    AccountConfig config(AccountConfig::Empty{});
    config.hubUrl = QStringLiteral("https://account.fuzz.example/zentrel/hub/");
    config.accountDir = folder.filePath(QStringLiteral("account"));
    MemorySecretStore secrets;
    secrets.setEntry(kSigner, QByteArray(32, '\x42'));
    AccountSnapshot snapshot;
    {
        AccountStore store(config);
        QString error;
        check(store.readSnapshot(snapshot, secrets, error) && store.ensureVault(snapshot, secrets, error));
    }
    snapshot.signer = kSigner;
    snapshot.state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
    snapshot.state.insert(QStringLiteral("installation_id"), QStringLiteral("zti_installation"));
    snapshot.state.insert(QStringLiteral("access_token"), QStringLiteral("token"));
    snapshot.state.insert(QStringLiteral("logoutOutbox"), outbox);
    if (!outcome.isEmpty())
        snapshot.state.insert(QStringLiteral("loginOutcome"), outcome);

    QStringList dueCredentials;
    for (const QJsonValue &entry : outbox) {
        const QJsonObject object = entry.toObject();
        if (object.value(QStringLiteral("operation")) == QJsonValue(QStringLiteral("revoke_installation"))
            && object.value(QStringLiteral("nextAttempt")).toDouble() <= double(kNow))
            dueCredentials.append(QString::fromUtf8(compactJson(
                QJsonObject{{QStringLiteral("credential"), object.value(QStringLiteral("credential"))}})));
    }

    IServiceTransport *previous = setServiceTransport(&transport);
    AccountClient client(config, &secrets);
    {
        AccountStore store(config);
        client.deliverLogoutOutbox(store, snapshot);
    }
    int logouts = 0;
    for (const ServiceExchange &request : transport.requests) {
        check(request.target == "/zentrel/hub/v1/logout");
        const int at = dueCredentials.indexOf(QString::fromStdString(request.body));
        check(at >= 0);
        dueCredentials.removeAt(at);
        ++logouts;
    }
    for (const QJsonValue &entry : snapshot.state.value(QStringLiteral("logoutOutbox")).toArray())
        check(entry.toObject().value(QStringLiteral("operation")) == QJsonValue(QStringLiteral("revoke_installation")));
    transport.requests.clear();
    {
        AccountStore store(config);
        client.completeLogin(store, snapshot);
    }
    check(transport.requests.size() <= 2);
    setServiceTransport(previous);

    applyInstallationRecord(snapshot, record);
    const QJsonValue name = snapshot.state.value(QStringLiteral("installationName"));
    if (!name.isUndefined()) {
        const QString text = name.toString();
        check(!text.isEmpty() && text == text.trimmed() && text.toUtf8().size() <= 120);
        for (const uint codePoint : text.toUcs4())
            check(QChar::category(codePoint) != QChar::Other_Control);
    }
    (void)logouts;
    return 0;
}
