#pragma once

// How many segments carrying data a TCP socket has received so far (the kernel's own count), so
// that a test sees in how many pieces a peer sent what it wrote. -1 when the system does not say.

namespace localapi_test {

long long dataSegmentsReceived(int socketDescriptor);

} // namespace localapi_test
