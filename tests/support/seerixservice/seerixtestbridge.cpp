// zentrel-seerix-test: zentrel-seerix for tests and benchmarks (never installed), the same entry
// function with the Seerix endpoint and the CA bundle of a fake service:
//
//     zentrel-seerix-test <seerix-endpoint> <ca-bundle-file> [<zentrel-seerix arguments>...]
//
// The endpoint replaces the built-in one through the account configuration's test hook; everything
// else (account directory, keyring, renewal through the editor's discovery file) is as the released
// program has it.

#include "seerix/seerixmain.h"

#include "account/accountconfig.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::cerr << "usage: zentrel-seerix-test <seerix-endpoint> <ca-bundle-file> [<arguments>...]\n";
        return 2;
    }
    const QString endpoint = QString::fromLocal8Bit(argv[1]);
    const std::string caCertPath = argv[2];
    ztaccount::setAccountConfigFactory([endpoint] {
        ztaccount::AccountConfig config = ztaccount::AccountConfig::builtIn();
        config.seerixEndpoint = endpoint;
        return config;
    });
    std::vector<char *> arguments{argv[0]};
    for (int i = 3; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    int count = int(arguments.size()) - 1;
    return ztseerix::seerixMain(count, arguments.data(), caCertPath);
}
