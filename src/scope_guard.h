// Runs a cleanup when the scope ends, unless dismissed or already run.
#pragma once

#include <utility>

template <class F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F f) : f_(std::move(f)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() { run_now(); }

  void run_now() {
    if (armed_) {
      armed_ = false;
      f_();
    }
  }
  void dismiss() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};
