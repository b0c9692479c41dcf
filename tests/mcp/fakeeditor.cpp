#include "fakeeditor.h"

#include <httplib.h>

#include <cstdlib>

namespace mcp_test {

FakeEditor::FakeEditor()
    : m_server(std::make_unique<httplib::Server>())
{
    auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        LoggedRequest logged;
        logged.method = request.method;
        logged.path = request.path;
        const std::size_t mark = request.target.find('?');
        logged.hasQuery = mark != std::string::npos;
        if (logged.hasQuery)
            logged.query = request.target.substr(mark + 1);
        for (const auto &[key, value] : request.params)
            logged.params.emplace(key, value);
        logged.hasAuth = request.has_header("X-Zentrel-Auth");
        logged.auth = request.get_header_value("X-Zentrel-Auth");
        logged.body = request.body;

        FakeAnswer answer;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_log.push_back(logged);
            const auto it = m_answers.find({request.method, request.path});
            if (it != m_answers.end()) {
                answer = it->second;
            } else if (request.path == "/healthz") {
                answer.body = R"({"ok":true})";
            } else {
                answer.status = 404;
                answer.body = R"({"error":"Not found.","ok":false})";
            }
            if (answer.held)
                m_released.wait_for(lock, std::chrono::seconds(60), [this] { return m_releaseHeld; });
        }
        if (answer.delay.count() > 0)
            std::this_thread::sleep_for(answer.delay);
        response.status = answer.status;
        response.set_content(answer.body, answer.contentType.c_str());
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    // Bound and listening from here on: clients may connect before the accept loop runs.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        std::abort();
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

FakeEditor::~FakeEditor()
{
    releaseHeld();
    // stop() only ends a loop that has started.
    for (int i = 0; i < 10000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server->stop();
    m_thread.join();
}

std::string FakeEditor::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

EditorDiscoveryRecord FakeEditor::record(const std::string &ownerId) const
{
    EditorDiscoveryRecord record;
    record.ownerId = QString::fromStdString(ownerId);
    record.authToken = QString::fromLatin1(kToken);
    record.baseUrl = QString::fromStdString(baseUrl());
    record.updatedAtMs = 1700000000123;
    record.pid = 4242;
    return record;
}

void FakeEditor::answer(const std::string &method, const std::string &path, const FakeAnswer &answer)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_answers[{method, path}] = answer;
}

void FakeEditor::releaseHeld()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_releaseHeld = true;
    }
    m_released.notify_all();
}

std::vector<LoggedRequest> FakeEditor::requests() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

std::vector<LoggedRequest> FakeEditor::requests(const std::string &method, const std::string &path) const
{
    std::vector<LoggedRequest> matching;
    for (const LoggedRequest &request : requests()) {
        if (request.method == method && request.path == path)
            matching.push_back(request);
    }
    return matching;
}

} // namespace mcp_test
