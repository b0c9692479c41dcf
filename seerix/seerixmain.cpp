#include "seerix/seerixmain.h"

#include "seerix/seerixclient.h"
#include "seerix/stdio-bridge/stdioloop.h"

#include "account/accountconfig.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>

namespace ztseerix {

int seerixMain(int argc, char **argv, const std::string &caCertPath)
{
    // No event loop runs: the object gives the argument list and the standard locations.
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--version"))) {
        std::cout << ztaccount::AccountConfig().editorVersion.toStdString() << '\n';
        std::cout.flush();
        return 0;
    }

    // Standard input and output carry bytes unchanged on this platform: no binary switch is needed.
    // A client that stops reading makes the writes fail (status 1) instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);

    int status = 0;
    try {
        auto client = std::make_unique<Client>(ztaccount::AccountConfig(), Client::SecretStoreFactory(),
            Client::RenewOverride(), caCertPath);
        {
            mcp_stdio_http::BridgeOptions options;
            options.cancelInFlightOnEof = true;
            Client *const bound = client.get();
            options.forward = [bound](const std::string &line, const mcp_stdio_http::ForwardOptions &forward) {
                return bound->handleRequest(line, forward);
            };
            options.cancel = [bound](const std::string &line,
                                 const std::shared_ptr<mcp_stdio_http::Cancellation> &cancellation) {
                bound->cancelRequest(line, cancellation);
            };
            status = mcp_stdio_http::runStdioLoop(std::cin, std::cout, options);
        }
        client.reset();
    } catch (const std::exception &error) {
        // Only the start can fail this way (a thread that cannot be made).
        std::cerr << "zentrel-seerix: " << error.what() << '\n';
        return 1;
    }
    return status;
}

} // namespace ztseerix
