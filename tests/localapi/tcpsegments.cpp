#include "tcpsegments.h"

// The kernel's own declaration of the TCP information record: the C library's older copy lacks the
// segment counts. It clashes with that copy, so this file is compiled on its own (CMakeLists.txt).
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace localapi_test {

long long dataSegmentsReceived(int socketDescriptor)
{
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(socketDescriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_data_segs_in) + sizeof(info.tcpi_data_segs_in))
        return -1;
    return info.tcpi_data_segs_in;
}

} // namespace localapi_test
