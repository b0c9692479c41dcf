// A reply of the account service or the identity issuer, as the transport hands it over: whether
// anything arrived (else a transport failure from the input), the status, the headers and the body
// from the input, through sendServiceRequest and mapServiceError, without sockets. Nothing may
// crash; a reply outside 2xx always fills the error with a code and a message, a body that is not
// one strict JSON object always becomes 502 invalid_response with its message, and Retry-After is
// never negative.

#include "account/operationerror.h"
#include "account/servicerequest.h"
#include "account/servicetransport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace ztaccount;

void check(bool ok)
{
    if (!ok)
        abort();
}

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    std::string slice()
    {
        size_t length = std::min<size_t>(byte(), m_size - m_offset);
        std::string text(reinterpret_cast<const char *>(m_data + m_offset), length);
        m_offset += length;
        return text;
    }
    QByteArray rest()
    {
        const QByteArray text(reinterpret_cast<const char *>(m_data + m_offset), int(m_size - m_offset));
        m_offset = m_size;
        return text;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_offset = 0;
};

class InputTransport final : public IServiceTransport
{
public:
    ServiceReply reply;
    ServiceReply exchange(const ServiceExchange &) override { return reply; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    InputTransport transport;
    const uint8_t mode = input.byte();
    transport.reply.received = (mode & 3) != 0;
    transport.reply.failure = LogReason(input.byte() % kLogReasonCount);
    const int status = (input.byte() << 8) | input.byte();
    transport.reply.status = (mode & 4) ? status : 100 + status % 500;
    transport.reply.bodyTooLarge = (mode & 8) != 0;
    const int headers = input.byte() % 4;
    for (int i = 0; i < headers; ++i) {
        std::string name = input.slice();
        if (input.byte() & 1)
            name = "Retry-After";
        transport.reply.headers.emplace_back(name, input.slice());
    }
    transport.reply.body = input.rest();

    IServiceTransport *previous = setServiceTransport(&transport);
    const ServiceResponse response = sendServiceRequest(
        (mode & 16) ? QStringLiteral("https://account.fuzz.example/zentrel/hub/v1/x")
                    : QStringLiteral("http://127.0.0.1:9/zentrel/hub/v1/x"),
        QStringLiteral("POST"), QByteArray("{}"), QStringLiteral("token"), QString(),
        QStringLiteral("application/json"), 15);
    setServiceTransport(previous);

    check(response.retryAfterSeconds >= 0);
    if (!transport.reply.received)
        check(response.status == 0 && !response.message.isEmpty());
    if (response.status == 502 && !response.message.isEmpty())
        check(response.json.value(QStringLiteral("error")) == QJsonValue(QStringLiteral("invalid_response")));
    OperationError error;
    const bool success = mapServiceError(response, error);
    check(success == (response.status >= 200 && response.status <= 299));
    if (!success) {
        check(!error.code.isEmpty());
        check(!error.message.isEmpty());
        check(error.httpStatus == response.status);
    }
    return 0;
}
