// zentrel-fakeaccount: the fake identity issuer and account service of fakeaccount.h as a process of
// its own, for the end-to-end run of the editor's sign-in (tests/e2e/e2e_account.py). Both servers
// listen on 127.0.0.1 (plain http, which the account code allows to that one host only) on ports
// the system chooses.
//
// Once both listen, the program prints their base URLs on standard output, one a line:
//   issuer http://127.0.0.1:<P1>
//   service http://127.0.0.1:<P2>/zentrel/hub/
// then reads control lines from standard input, one JSON object each with the command in "cmd",
// and answers each with one JSON line holding "ok" (and "error" when it is false):
//   {"cmd": "requests"}          "requests": every request so far, oldest first, as
//                                {"server", "method", "path", "target", "headers": [[name, value]],
//                                "body"}
//   {"cmd": "clearRequests"}     forgets them
//   {"cmd": "issued"}            "issued": every code, token and credential the routes handed out
//   {"cmd": "logouts"}           "credentials": those the logout route received, in order
//   {"cmd": "authorizations"}    "authorizations": every authorization opened, with the installation
//                                it registered
//   {"cmd": "user", "sub", "name"}                 the user's display name (no "name": none)
//   {"cmd": "fault", "path", "status", "error", "body", "retryAfter", "delayMs", "times",
//    "closeConnection", "passThrough"}            a fault for requests to that path
//   {"cmd": "clearFaults"}
//   {"cmd": "flowLifetime", "seconds"}            how long a browser sign-in may take
//   {"cmd": "seerixLifetime", "seconds"}          how long a Seerix credential lives
//   {"cmd": "seerixBootstrap", "included"}        whether credential replies carry a chain bootstrap
// It ends with status 0 when its standard input closes; status 1 with the reason on standard error
// when a server did not start or an argument is given.

#include "account/fakeaccount.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <iostream>
#include <string>

namespace {

using nlohmann::json;
using zttest::FakeAccountService;

json requestLog(const FakeAccountService &fake)
{
    json list = json::array();
    for (const zttest::FakeAccountRequest &request : fake.requests()) {
        json headers = json::array();
        for (const auto &[name, value] : request.headers)
            headers.push_back({name, value});
        list.push_back({{"server", request.server}, {"method", request.method}, {"path", request.path},
            {"target", request.target}, {"headers", headers}, {"body", request.body}});
    }
    return list;
}

json fail(const std::string &error)
{
    return {{"ok", false}, {"error", error}};
}

bool integerMember(const json &command, const char *name, int64_t &value)
{
    if (!command.contains(name))
        return true;
    if (!command[name].is_number_integer())
        return false;
    value = command[name].get<int64_t>();
    return true;
}

json addFault(FakeAccountService &fake, const json &command)
{
    zttest::FakeAccountFault fault;
    if (!command.contains("path") || !command["path"].is_string())
        return fail("a fault needs a \"path\"");
    fault.path = command["path"].get<std::string>();
    int64_t status = 0, delayMs = 0, times = -1;
    if (!integerMember(command, "status", status) || !integerMember(command, "delayMs", delayMs)
        || !integerMember(command, "times", times))
        return fail("\"status\", \"delayMs\" and \"times\" are integers");
    fault.status = int(status);
    fault.delayMs = int(delayMs);
    fault.times = int(times);
    fault.error = command.value("error", std::string());
    fault.retryAfter = command.value("retryAfter", std::string());
    if (command.contains("body") && command["body"].is_string())
        fault.body = command["body"].get<std::string>();
    fault.closeConnection = command.value("closeConnection", false);
    fault.passThrough = command.value("passThrough", false);
    fake.addFault(fault);
    return {{"ok", true}};
}

json run(FakeAccountService &fake, const std::string &line)
{
    const json command = json::parse(line, nullptr, false);
    if (!command.is_object() || !command.contains("cmd") || !command["cmd"].is_string())
        return fail("not a JSON object with a \"cmd\"");
    try {
        const std::string name = command["cmd"].get<std::string>();
        if (name == "requests")
            return {{"ok", true}, {"requests", requestLog(fake)}};
        if (name == "clearRequests") {
            fake.clearRequests();
            return {{"ok", true}};
        }
        if (name == "issued")
            return {{"ok", true}, {"issued", fake.issuedSecrets()}};
        if (name == "logouts")
            return {{"ok", true}, {"credentials", fake.loggedOutCredentials()}};
        if (name == "authorizations")
            return {{"ok", true}, {"authorizations", fake.authorizations()}};
        if (name == "user") {
            const std::string sub = command.value("sub", std::string("user-1"));
            if (command.contains("name") && command["name"].is_string())
                fake.setUser(sub, command["name"].get<std::string>());
            else
                fake.setUser(sub, std::nullopt);
            return {{"ok", true}};
        }
        if (name == "fault")
            return addFault(fake, command);
        if (name == "clearFaults") {
            fake.clearFaults();
            return {{"ok", true}};
        }
        if (name == "flowLifetime" || name == "seerixLifetime") {
            int64_t seconds = 0;
            if (!command.contains("seconds") || !integerMember(command, "seconds", seconds))
                return fail("\"seconds\" is an integer");
            if (name == "flowLifetime")
                fake.setFlowLifetime(seconds);
            else
                fake.setSeerixCredentialLifetime(seconds);
            return {{"ok", true}};
        }
        if (name == "seerixBootstrap") {
            fake.setSeerixBootstrap(command.value("included", true));
            return {{"ok", true}};
        }
        return fail("unknown command: " + name);
    } catch (const json::exception &error) {
        return fail(std::string("bad member: ") + error.what());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        std::cerr << "zentrel-fakeaccount: takes no arguments; control lines come on standard input\n";
        return 1;
    }
    // A reader that went away must not end the program in the middle of a line.
    std::signal(SIGPIPE, SIG_IGN);
    FakeAccountService fake(FakeAccountService::Transport::Plain);
    if (!fake.isRunning()) {
        std::cerr << "zentrel-fakeaccount: a server did not start\n";
        return 1;
    }
    std::cout << "issuer " << fake.issuerUrl() << "\nservice " << fake.serviceUrl() << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        std::cout << run(fake, line).dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    }
    return 0;
}
