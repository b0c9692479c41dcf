/*
 * Drives the sign-in page as a browser would, over plain http with cpp-httplib. browserGet makes
 * one GET without following redirects. ScriptedBrowser::open starts visit on a new thread per URL;
 * visit fetches the page, follows its 302 Location to the callback, then the callback's 303
 * Location to the result page. Answers land in m_callbacks and m_result under m_mutex, while
 * m_answered counts callback answers without the lock. wait swaps the thread list out under the
 * lock and joins outside it, and the destructor calls it.
 */
#include "account/scriptedbrowser.h"

#include <strings.h>

namespace zttest {

namespace {

// "http://host:port" and the target of an absolute http URL.
bool splitUrl(const std::string &url, std::string &origin, std::string &target)
{
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0)
        return false;
    const size_t slash = url.find('/', scheme.size());
    origin = url.substr(0, slash);
    target = slash == std::string::npos ? "/" : url.substr(slash);
    return true;
}

std::string withState(const std::string &url, const std::string &state)
{
    // The first "state=" value up to the next "&" is replaced; a URL without one comes back
    // unchanged.
    const size_t at = url.find("state=");
    if (at == std::string::npos)
        return url;
    const size_t end = url.find('&', at);
    return url.substr(0, at) + "state=" + state + (end == std::string::npos ? "" : url.substr(end));
}

} // namespace

std::string BrowserHop::header(const std::string &name) const
{
    for (const auto &[key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return std::string();
}

BrowserHop browserGet(const std::string &url)
{
    BrowserHop hop;
    hop.url = url;
    std::string origin, target;
    if (!splitUrl(url, origin, target))
        return hop;
    httplib::Client client(origin);
    client.set_follow_location(false);
    // The long read timeout lets a callback that holds its answer still be read.
    client.set_read_timeout(std::chrono::seconds(120));
    const httplib::Result answer = client.Get(target.c_str());
    if (!answer)
        return hop;
    hop.status = answer->status;
    hop.headers = answer->headers;
    hop.body = answer->body;
    return hop;
}

ScriptedBrowser::~ScriptedBrowser()
{
    wait();
}

void ScriptedBrowser::open(const std::string &url)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened.push_back(url);
    // In mode Never the URL is recorded, but no thread is started.
    if (m_mode != Mode::Never)
        m_threads.emplace_back([this, url] { visit(url); });
}

void ScriptedBrowser::wait()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread &thread : threads)
        thread.join();
}

std::vector<std::string> ScriptedBrowser::opened() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
}

std::vector<BrowserHop> ScriptedBrowser::callbacks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbacks;
}

int ScriptedBrowser::answeredCallbacks() const
{
    return m_answered.load();
}

BrowserHop ScriptedBrowser::result() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

void ScriptedBrowser::visit(std::string url)
{
    if (m_mode == Mode::Decline)
        url += (url.find('?') == std::string::npos ? "?" : "&") + std::string("decision=deny");
    const BrowserHop page = browserGet(url);
    const std::string callback = page.header("Location");
    // Anything but a 302 with a Location ends the visit with no callback recorded.
    if (page.status != 302 || callback.empty())
        return;
    const std::string target = m_mode == Mode::WrongState ? withState(callback, "wrong-state") : callback;
    std::vector<BrowserHop> answers;
    if (m_mode == Mode::Twice) {
        BrowserHop second;
        // The second request runs on its own thread, so both callback requests are in flight at
        // once. Capturing second and target by reference relies on the join below.
        std::thread other([this, &second, &target] {
            second = browserGet(target);
            ++m_answered;
        });
        answers.push_back(browserGet(target));
        ++m_answered;
        other.join();
        answers.push_back(second);
    } else {
        answers.push_back(browserGet(target));
        ++m_answered;
    }
    std::string resultUrl;
    for (const BrowserHop &answer : answers) {
        if (answer.status == 303)
            resultUrl = answer.header("Location");
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_callbacks.insert(m_callbacks.end(), answers.begin(), answers.end());
    }
    // Without a 303, m_result keeps its default status 0.
    if (resultUrl.empty())
        return;
    const BrowserHop result = browserGet(resultUrl);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = result;
}

} // namespace zttest
