// zt-keyring-probe: the platform keyring from a process of its own, for the keyring tests (a second
// process reading what the first wrote, a process without a session bus).
//
//   zt-keyring-probe [--prompt] [--timeout-ms N] [--log] COMMAND...
//   COMMAND: read NAME | remove NAME | write NAME HEX
//
// One line per command on standard output: "ok [HEX] ms=N" or "fail notfound=0|1 ms=N ERROR".
// --prompt makes a store that may ask to unlock; --timeout-ms shortens both keyring call times;
// --log turns the account diagnostics log on (its lines go to standard error). Exit status 0 when
// every command succeeded, 1 when one failed, 2 for a bad command line.

#include "account/accountconfig.h"
#include "account/accountlog.h"
#include "account/accounttimings.h"
#include "account/secretstore.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstring>

using namespace ztaccount;

int main(int argc, char **argv)
{
    KeyringPrompt prompt = KeyringPrompt::Never;
    int index = 1;
    for (; index < argc && std::strncmp(argv[index], "--", 2) == 0; ++index) {
        if (std::strcmp(argv[index], "--prompt") == 0) {
            prompt = KeyringPrompt::Allowed;
        } else if (std::strcmp(argv[index], "--log") == 0) {
            qputenv("ZT_ACCOUNT_LOG", "1");
            startLogSession(AccountConfig::builtIn());
        } else if (std::strcmp(argv[index], "--timeout-ms") == 0 && index + 1 < argc) {
            AccountTimings timings = accountTimings();
            timings.keyringCallTimeoutMs = timings.keyringPromptTimeoutMs = QByteArray(argv[++index]).toLongLong();
            setAccountTimings(timings);
        } else {
            std::fprintf(stderr, "zt-keyring-probe: unknown option %s\n", argv[index]);
            return 2;
        }
    }

    const std::unique_ptr<SecretStore> store = createPlatformSecretStore(prompt);
    bool allSucceeded = true;
    while (index < argc) {
        const QByteArray command = argv[index++];
        if (index >= argc)
            return 2;
        const QString name = QString::fromUtf8(argv[index++]);
        QByteArray bytes;
        QString error;
        bool notFound = false;
        bool succeeded = false;
        QElapsedTimer timer;
        timer.start();
        if (command == "read") {
            succeeded = store->read(name, bytes, error, &notFound);
        } else if (command == "remove") {
            succeeded = store->remove(name, error);
        } else if (command == "write" && index < argc) {
            succeeded = store->write(name, QByteArray::fromHex(argv[index++]), error);
        } else {
            return 2;
        }
        const qint64 elapsed = timer.elapsed();
        if (succeeded) {
            std::printf("ok%s%s ms=%lld\n", bytes.isEmpty() ? "" : " ", bytes.toHex().constData(), qint64(elapsed));
        } else {
            allSucceeded = false;
            std::printf("fail notfound=%d ms=%lld %s\n", notFound ? 1 : 0, qint64(elapsed), error.toUtf8().constData());
        }
        std::fflush(stdout);
    }
    return allSucceeded ? 0 : 1;
}
