// zt-account-committer ACCOUNT_DIR COUNT SEED: commits COUNT changes to the account state through
// the guarded commit, reading again whenever its result was stale, as an account command does.
// Standard input gives the vault entry's name and key (hex) on one line; the keyring is this
// process's own in-memory one holding that entry.
//
// Each change adds one to the state's member named after this process ("count-<pid>") and writes a
// payload of a size chosen by SEED. Prints "commits=N stale=N failures=N" and, for a failure, its
// message; exit status 0 when every commit succeeded.

#include "account/accountconfig.h"
#include "account/accountstore.h"

#include "support/memorysecretstore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

using namespace ztaccount;

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    std::string line;
    if (!std::getline(std::cin, line))
        return 2;
    const QList<QByteArray> words = QByteArray::fromStdString(line).split(' ');
    if (words.size() != 2)
        return 2;
    MemorySecretStore secrets;
    secrets.setEntry(QString::fromLatin1(words[0]), QByteArray::fromHex(words[1]));

    AccountConfig config(AccountConfig::Empty{});
    config.accountDir = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    std::mt19937 random(unsigned(std::strtoul(argv[3], nullptr, 10)));
    const QString member = QStringLiteral("count-%1").arg(getpid());

    int commits = 0;
    int stale = 0;
    int failures = 0;
    QString lastFailure;
    const QString staleMessage = QStringLiteral("Account changed in another process; stale result discarded.");
    while (commits < count && failures == 0) {
        AccountStore store(config);
        AccountSnapshot snapshot;
        QString error;
        if (!store.readSnapshot(snapshot, secrets, error)) {
            ++failures;
            lastFailure = error;
            break;
        }
        snapshot.state.insert(member, snapshot.state.value(member).toInt() + 1);
        snapshot.state.insert(QStringLiteral("payload"), QString(int(random() % 2048), QLatin1Char('p')));
        if (random() % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        if (store.commitSnapshot(snapshot, secrets, error)) {
            ++commits;
        } else if (error == staleMessage) {
            ++stale;
        } else {
            ++failures;
            lastFailure = error;
        }
    }
    std::printf("commits=%d stale=%d failures=%d %s\n", commits, stale, failures, lastFailure.toUtf8().constData());
    return failures == 0 && commits == count ? 0 : 1;
}
