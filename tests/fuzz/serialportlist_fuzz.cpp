// A port list file of any content: the parser stays within its entry limit and every entry it
// keeps has an absolute path and fields free of separators.

#include "device/posixttybackend.h"
#include "device/serialapi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto entries = parseSerialPortList(text);
    if (entries.size() > SERIAL_PORT_LIST_MAX_ENTRIES)
        abort();
    for (const SerialPortInfo &info : entries) {
        if (info.name.empty() || info.name[0] != '/')
            abort();
        if (info.name.find_first_of(" \t\n") != std::string::npos)
            abort();
        if (info.usbSerial && (info.usbSerial->empty() || info.usbSerial->find_first_of(" \t\n") != std::string::npos))
            abort();
        SerialAPI::hubSerialText(info); // the listing rules on any entry
    }
    return 0;
}
