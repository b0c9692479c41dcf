#pragma once

// A browser for the sign-in tests: handed the sign-in page's address (as the sign-in's
// open-browser callback or the URL-opener seam would hand it), it works on a thread of its own:
// GETs the page at the fake account service, follows the page's 302 itself to the editor's loopback
// callback, records what the callback answered (status, headers, body), then follows its 303 to the
// result page. Modes: approve, decline (the page redirects with "error=access_denied"), wrong state
// (the callback's "state" replaced), twice (the callback asked on two connections at once), never
// (the address is recorded and nothing is asked). Any thread; `wait` joins the work.

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zttest {

struct BrowserHop
{
    std::string url;
    int status = 0; // 0: no answer
    httplib::Headers headers;
    std::string body;
    std::string header(const std::string &name) const;
};

class ScriptedBrowser
{
public:
    enum class Mode { Approve, Decline, WrongState, Twice, Never };

    explicit ScriptedBrowser(Mode mode = Mode::Approve) : m_mode(mode) {}
    ~ScriptedBrowser();
    ScriptedBrowser(const ScriptedBrowser &) = delete;
    ScriptedBrowser &operator=(const ScriptedBrowser &) = delete;

    // Starts the visit of `url` (http only, as the fakes serve) on the browser's thread.
    void open(const std::string &url);
    // Waits until the visit has ended (the result page fetched or a hop failed).
    void wait();

    std::vector<std::string> opened() const;
    // The callback's answers (two in mode Twice), in the order they came.
    std::vector<BrowserHop> callbacks() const;
    // How many of the callback's answers have come so far (the held one comes last).
    int answeredCallbacks() const;
    // The result page's answer, when the callback redirected there.
    BrowserHop result() const;

private:
    void visit(std::string url);

    Mode m_mode;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::vector<BrowserHop> m_callbacks;
    BrowserHop m_result;
    std::atomic<int> m_answered{0};
    std::vector<std::thread> m_threads;
};

// One GET of an absolute http URL (no redirects followed).
BrowserHop browserGet(const std::string &url);

} // namespace zttest
