// A bounded queue between two threads, closed by dropping its ends: when every
// Sender is gone the receiver drains what is left and then sees the end; when
// the Receiver is gone every send fails. This is the only thing the agent
// thread and the terminal front end share.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace channel_detail {

template <class T>
struct State {
  explicit State(size_t capacity) : capacity(capacity) {}
  std::mutex mutex;
  std::condition_variable_any changed;
  std::deque<T> items;
  size_t capacity;
  size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) {}
  Sender(const Sender& o) : s_(o.s_) {
    if (s_) {
      std::lock_guard lock(s_->mutex);
      ++s_->senders;
    }
  }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value if there is room now; false when full or closed.
  [[nodiscard]] bool try_send(T value) {
    if (!s_) return false;
    std::lock_guard lock(s_->mutex);
    if (!s_->receiver_alive || s_->items.size() >= s_->capacity) return false;
    s_->items.push_back(std::move(value));
    s_->changed.notify_all();
    return true;
  }

  // Waits for room; false when the receiver is gone or the stop token fires
  // first (the value is then dropped).
  [[nodiscard]] bool send(T value, std::stop_token stop = {}) {
    if (!s_) return false;
    std::unique_lock lock(s_->mutex);
    bool room = s_->changed.wait(
        lock, stop, [&] { return !s_->receiver_alive || s_->items.size() < s_->capacity; });
    if (!room || !s_->receiver_alive) return false;
    s_->items.push_back(std::move(value));
    s_->changed.notify_all();
    return true;
  }

  // The receiver is gone: nothing sent will ever be read.
  bool closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return !s_->receiver_alive;
  }

  void release() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      --s_->senders;
      s_->changed.notify_all();
    }
    s_.reset();
  }

 private:
  std::shared_ptr<channel_detail::State<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  // The next value; nothing once every sender is gone and the queue is empty,
  // or when the stop token is triggered while waiting.
  std::optional<T> recv(std::stop_token stop = {}) {
    if (!s_) return std::nullopt;
    std::unique_lock lock(s_->mutex);
    s_->changed.wait(lock, stop, [&] { return !s_->items.empty() || s_->senders == 0; });
    if (s_->items.empty()) return std::nullopt;
    T value = std::move(s_->items.front());
    s_->items.pop_front();
    s_->changed.notify_all();
    return value;
  }

  // What waits now, without waiting: a value, or nothing with `closed` set
  // when every sender is gone and the queue is empty.
  std::optional<T> try_recv(bool* closed = nullptr) {
    if (closed) *closed = !s_;
    if (!s_) return std::nullopt;
    std::lock_guard lock(s_->mutex);
    if (s_->items.empty()) {
      if (closed) *closed = s_->senders == 0;
      return std::nullopt;
    }
    T value = std::move(s_->items.front());
    s_->items.pop_front();
    s_->changed.notify_all();
    return value;
  }

  // Waits up to the time-out for a value (see try_recv).
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout, bool* closed) {
    if (s_) {
      std::unique_lock lock(s_->mutex);
      s_->changed.wait_for(lock, timeout, [&] { return !s_->items.empty() || s_->senders == 0; });
    }
    return try_recv(closed);
  }

  void release() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      s_->items.clear();
      s_->changed.notify_all();
    }
    s_.reset();
  }

 private:
  std::shared_ptr<channel_detail::State<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}
