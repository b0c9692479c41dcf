// zt-account-operator ACCOUNT_DIR ISSUER_URL SERVICE_URL SEERIX_ENDPOINT NOW SEED STEPS INSTALLATION GENERATION:
// another editor process working on one account: STEPS account operations (the periodic and the
// start-up step, the Seerix set-up and the bridge's forced renewal for INSTALLATION and GENERATION,
// a rename, now and then a sign-out) in an order drawn from SEED, each through a fresh account
// client, as the account commands do.
//
// Standard input gives the keyring's entries, one "name hex" line each, then an empty line; the
// keyring is this process's own in-memory one holding those entries (what it writes or removes
// stays here). The program then prints "ready" and starts at the next line of standard input (or
// when it closes), so that its operations run beside those of the process that started it. The
// account clock stands at NOW (seconds since the epoch) throughout.
//
// Prints "steps=N succeeded=N failed=N uncoded=N codes=<operation>/<code>:<count>,..." (the failures'
// codes by operation) and
// then one "uncoded: <message>" line for every failure that came without a code; exit status 0 when every step ran and each failure had a code.

#include "account/accountclient.h"
#include "account/accountconfig.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"

#include "support/accountserviceconfig.h"
#include "support/manualaccountclock.h"
#include "support/memorysecretstore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>

using namespace ztaccount;

int main(int argc, char **argv)
{
    if (argc != 10)
        return 2;
    MemorySecretStore secrets;
    std::string line;
    while (std::getline(std::cin, line) && !line.empty()) {
        const QList<QByteArray> words = QByteArray::fromStdString(line).split(' ');
        if (words.size() != 2)
            return 2;
        secrets.setEntry(QString::fromLatin1(words[0]), QByteArray::fromHex(words[1]));
    }

    AccountConfig config(AccountConfig::Empty{});
    config.accountDir = QString::fromLocal8Bit(argv[1]);
    useAccountService(config, QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    config.seerixEndpoint = QString::fromUtf8(argv[4]);
    config.editorVersion = QStringLiteral("1.17.0");
    ManualAccountClock clock(std::strtoll(argv[5], nullptr, 10) * 1000);
    std::mt19937 random(unsigned(std::strtoul(argv[6], nullptr, 10)));
    const int steps = std::atoi(argv[7]);
    const QString installation = QString::fromUtf8(argv[8]);
    const QString generation = QString::fromUtf8(argv[9]);
    if (steps < 0)
        return 2;

    // The waits of the test's own process: a Seerix lock is waited for briefly, the database's
    // busy time-out stays generous.
    AccountTimings timings = accountTimings();
    timings.seerixLockWaitMs = 300;
    timings.databaseBusyTimeoutMs = 5000;
    setAccountTimings(timings);

    std::printf("ready\n");
    std::fflush(stdout);
    std::getline(std::cin, line);

    int succeeded = 0;
    int failed = 0;
    QStringList uncoded;
    QMap<QString, int> codes;
    for (int step = 0; step < steps; ++step) {
        AccountClient client(config, &secrets);
        OperationError error;
        bool ok = true;
        const char *operation = "none";
        switch (random() % 6) {
        case 0:
            operation = "tick";
            ok = client.tick(false, error);
            break;
        case 1:
            operation = "startup";
            ok = client.tick(true, error);
            break;
        case 2:
            operation = "setup";
            ok = client.renewSeerixCredential(QString(), QString(), QString(), false, error);
            break;
        case 3:
            operation = "renew";
            ok = client.renewSeerixCredential(installation, generation, QStringLiteral("1"), true, error);
            break;
        case 4: {
            // As the account menu does: the name's revision from the status shown.
            QJsonObject status;
            OperationError statusError;
            const qint64 nameRevision = client.status(status, statusError)
                                            ? qint64(status.value(QStringLiteral("nameRevision")).toDouble())
                                            : 0;
            operation = "rename";
            ok = AccountClient(config, &secrets).rename(QStringLiteral("Desk %1").arg(step), generation, nameRevision, error);
            break;
        }
        default:
            if (random() % 4 == 0) {
                operation = "signout";
                ok = client.signOut(error);
            }
            break;
        }
        // A pause of a few milliseconds now and then spreads the steps over the other side's run.
        if (random() % 2 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        if (ok) {
            ++succeeded;
        } else {
            ++failed;
            if (error.code.isEmpty())
                uncoded << error.message;
            else
                ++codes[QLatin1String(operation) + QLatin1Char('/') + error.code];
        }
    }
    QStringList counted;
    for (auto it = codes.constBegin(); it != codes.constEnd(); ++it)
        counted << it.key() + QLatin1Char(':') + QString::number(it.value());
    std::printf("steps=%d succeeded=%d failed=%d uncoded=%d codes=%s\n", succeeded + failed, succeeded, failed,
        int(uncoded.size()), counted.join(QLatin1Char(',')).toUtf8().constData());
    for (const QString &message : uncoded)
        std::printf("uncoded: %s\n", message.toUtf8().constData());
    return uncoded.isEmpty() ? 0 : 1;
}
