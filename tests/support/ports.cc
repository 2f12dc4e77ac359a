#include "ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// A socket bound to 127.0.0.1 at the port (0: any free one).
int bound_socket(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot bind a loopback port");
  }
  return fd;
}

}  // namespace

uint16_t free_loopback_port() {
  int fd = bound_socket(0);
  sockaddr_in addr = {};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

BusyPort::BusyPort(uint16_t port) : fd_(bound_socket(port)) {
  ::listen(fd_, 1);
}

BusyPort::~BusyPort() {
  ::close(fd_);
}
