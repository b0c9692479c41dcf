/*
 * Chooses the serial back-end: a non-empty port list file named in the environment selects
 * PosixTtyBackend, otherwise libserialport.
 */
#include "device/iserialbackend.h"

#include "device/libserialportbackend.h"
#include "device/posixttybackend.h"

#include <cstdlib>

std::unique_ptr<ISerialBackend> makeSerialBackend()
{
    const char *listFile = std::getenv(SERIAL_PORT_LIST_VARIABLE);
    if (listFile && *listFile)
        return std::make_unique<PosixTtyBackend>(listFile);
    return std::make_unique<LibSerialPortBackend>();
}
