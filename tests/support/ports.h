// Loopback ports for tests: one nobody listens on, or one held busy.
#pragma once

#include <cstdint>

// A 127.0.0.1 port that was free a moment ago.
uint16_t free_loopback_port();

// Listens on a 127.0.0.1 port for as long as it lives.
class BusyPort {
 public:
  explicit BusyPort(uint16_t port);
  ~BusyPort();
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;

 private:
  int fd_;
};
