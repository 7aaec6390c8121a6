#pragma once
// Stands in for the BSD socket test of whether a TCP port is free on the Mac:
// a TCP socket bound to 0.0.0.0 and the port, never listened on, closed at
// once. Linux has the same calls and answers the same way: a port that a
// process listens on (or that another socket holds bound) cannot be bound.
//
// Thread-safety: any thread may call; the socket lives only within the call.

namespace platform {

// True when the test could be made, with `available` telling whether the
// bind succeeded; false when no socket can be made. `port` is used modulo
// 65536, as the socket address holds 16 bits.
bool ProbeTcpPort(unsigned int port, bool& available);

}  // namespace platform
