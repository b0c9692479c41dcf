/*
 * Wraps libserialport objects in the ISerialBackend interfaces. listPorts owns the library's port
 * array in LibSerialPortList, which reads every port's info once when it is built. copyPort gives
 * each LibSerialPortPort its own library copy of the port. A port records the text of its last
 * failed call, through check for status calls and count for byte-count calls.
 */
#include "device/libserialportbackend.h"

#include <libserialport.h>

#include <vector>

namespace {

// Text of a failed libserialport call. The system's message exists only after SP_ERR_FAIL.
std::string errorText(sp_return result)
{
    switch (result) {
    case SP_ERR_FAIL: {
        char *message = sp_last_error_message();
        // The message is copied into the string before sp_free_error_message releases it; a null
        // message gives empty text.
        std::string text = message ? message : "";
        sp_free_error_message(message);
        return text;
    }
    case SP_ERR_ARG:
        return "Invalid argument";
    case SP_ERR_MEM:
        return "Out of memory";
    case SP_ERR_SUPP:
        return "Not supported";
    default:
        return {};
    }
}

SerialPortInfo portInfo(const sp_port *port)
{
    SerialPortInfo info;
    if (const char *name = sp_get_port_name(port))
        info.name = name;
    // usbSerial is looked up only for USB transports, so it stays empty for every other port.
    info.usb = sp_get_port_transport(port) == SP_TRANSPORT_USB;
    if (info.usb) {
        if (const char *serial = sp_get_port_usb_serial(port))
            info.usbSerial = serial;
    }
    return info;
}

class LibSerialPortEventSet : public ISerialEventSet
{
public:
    explicit LibSerialPortEventSet(sp_event_set *events) : m_events(events) {}
    ~LibSerialPortEventSet() override { sp_free_event_set(m_events); }

    bool wait(int milliseconds) override
    {
        // A negative time-out becomes 0, which sp_wait takes as no time limit.
        return sp_wait(m_events, unsigned(milliseconds < 0 ? 0 : milliseconds)) == SP_OK;
    }
    // sp_wait cannot be woken; a wait ends at its own time-out.
    void interrupt() override {}

private:
    sp_event_set *m_events;
};

class LibSerialPortPort : public ISerialPort
{
public:
    LibSerialPortPort(sp_port *port, SerialPortInfo info) : m_port(port), m_info(std::move(info)) {}
    ~LibSerialPortPort() override
    {
        // close calls sp_close only when the port was opened, so a port that was never opened is
        // only freed.
        close();
        sp_free_port(m_port);
    }

    const SerialPortInfo &info() const override { return m_info; }

    bool open() override
    {
        if (!check(sp_open(m_port, SP_MODE_READ_WRITE)))
            return false;
        // m_open is set only after sp_open succeeds, so after a failed open, close does nothing.
        m_open = true;
        return true;
    }

    void close() override
    {
        if (m_open)
            sp_close(m_port);
        m_open = false;
    }

    bool setNoFlowControl() override { return check(sp_set_flowcontrol(m_port, SP_FLOWCONTROL_NONE)); }
    bool setBaudrate(int baudrate) override { return check(sp_set_baudrate(m_port, baudrate)); }

    std::unique_ptr<ISerialEventSet> newReceiveEventSet() override
    {
        sp_event_set *events = nullptr;
        if (!check(sp_new_event_set(&events)))
            return nullptr;
        // No wrapper owns the new set yet, so it is freed here when adding the receive event
        // fails.
        if (!check(sp_add_port_events(events, m_port, SP_EVENT_RX_READY))) {
            sp_free_event_set(events);
            return nullptr;
        }
        return std::make_unique<LibSerialPortEventSet>(events);
    }

    int inputWaiting() override { return count(sp_input_waiting(m_port)); }
    int blockingRead(void *buffer, size_t n, unsigned timeoutMs) override
    {
        return count(sp_blocking_read(m_port, buffer, n, timeoutMs));
    }
    int nonblockingRead(void *buffer, size_t n) override { return count(sp_nonblocking_read(m_port, buffer, n)); }
    int blockingWrite(const void *data, size_t n, unsigned timeoutMs) override
    {
        return count(sp_blocking_write(m_port, data, n, timeoutMs));
    }
    bool flushBoth() override { return check(sp_flush(m_port, SP_BUF_BOTH)); }
    bool drain() override { return check(sp_drain(m_port)); }
    std::string lastErrorMessage() const override { return m_lastError; }

private:
    bool check(sp_return result)
    {
        // Text is stored only on failure, so lastErrorMessage keeps the most recent failure
        // through later successful calls.
        if (result == SP_OK)
            return true;
        m_lastError = errorText(result);
        return false;
    }

    int count(sp_return result)
    {
        // Negative results are failures and record text; counts of zero or more pass through
        // unchanged.
        if (result < 0)
            m_lastError = errorText(result);
        return int(result);
    }

    sp_port *m_port; // owned
    SerialPortInfo m_info;
    std::string m_lastError;
    bool m_open = false;
};

class LibSerialPortList : public ISerialPortList
{
public:
    explicit LibSerialPortList(sp_port **ports) : m_ports(ports)
    {
        // The library ends the array with a null pointer.
        for (sp_port **p = ports; *p; ++p)
            m_infos.push_back(portInfo(*p));
    }
    ~LibSerialPortList() override { sp_free_port_list(m_ports); }

    size_t size() const override { return m_infos.size(); }
    const SerialPortInfo &info(size_t index) const override { return m_infos.at(index); }

    std::unique_ptr<ISerialPort> copyPort(size_t index) const override
    {
        // An index past the list gives null instead of reading beyond the array.
        if (index >= m_infos.size())
            return nullptr;
        sp_port *copy = nullptr;
        if (sp_copy_port(m_ports[index], &copy) != SP_OK || !copy)
            return nullptr;
        // The wrapper owns the copy and frees it with sp_free_port when destroyed.
        return std::make_unique<LibSerialPortPort>(copy, m_infos[index]);
    }

private:
    sp_port **m_ports; // owned
    std::vector<SerialPortInfo> m_infos;
};

} // namespace

std::unique_ptr<ISerialPortList> LibSerialPortBackend::listPorts()
{
    sp_port **ports = nullptr;
    // A failed listing or a null array gives null, which tells the caller that the ports cannot be
    // listed.
    if (sp_list_ports(&ports) != SP_OK || !ports)
        return nullptr;
    return std::make_unique<LibSerialPortList>(ports);
}
