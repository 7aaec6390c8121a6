/*
 * Finds out whether a TCP port is free by binding a throwaway socket to it on all local addresses.
 */
#include "platform/TcpPortProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "platform/UniqueFd.h"

namespace platform {

bool ProbeTcpPort(unsigned int port, bool& available) {
  available = false;
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (socket.Get() < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // The mask keeps the low 16 bits, so 65616 probes port 80.
  address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  available = ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  return true;
}

}  // namespace platform
