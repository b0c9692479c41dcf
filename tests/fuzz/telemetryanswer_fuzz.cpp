// The collector's answer to an upload, as fuzz bytes: a local server reads the POST and writes the
// input back as its whole answer, then closes. The upload may count as delivered (and the store
// then delete its events) only for an answer whose status line says 200; any other answer, cut or
// malformed, is a failure with a negative result.

#include "telemetry/telemetryupload.h"

#include "answerserver.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using zttest::AnswerServer;

AnswerServer &server()
{
    static AnswerServer *instance = [] {
        TelemetryTimings timings;
        timings.connectTimeout = std::chrono::milliseconds(2000);
        timings.readTimeout = std::chrono::milliseconds(2000);
        setTelemetryTimings(timings);
        return new AnswerServer;
    }();
    return *instance;
}

bool saysOk(const std::string &answer)
{
    return (answer.rfind("HTTP/1.1 200", 0) == 0 || answer.rfind("HTTP/1.0 200", 0) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    AnswerServer &answers = server();
    const std::string answer(reinterpret_cast<const char *>(data), size);
    answers.setAnswer(answer);
    const TelemetryEndpoint endpoint{QStringLiteral("http://127.0.0.1:") + QString::number(answers.port()), QString()};
    const int result = postTelemetryBody(endpoint, QByteArray("\x80\x00\x01\x00 body", 9));
    if (result > 0 || (result == 0 && !saysOk(answer)))
        std::abort();
    return 0;
}
