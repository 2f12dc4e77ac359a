// The capabilities a shell command can need, their display texts, and the set
// that classification returns.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace ostrel_core {

// Declaration order matters: every "outside" variant follows its "inside"
// variant directly, and sets iterate in this order.
enum class Capability : uint8_t {
  NetEgress,
  NetIngress,
  PipeToShell,
  GitRemoteModify,
  WriteInsideRepo,
  WriteOutsideRepo,
  DeleteInsideRepo,
  DeleteOutsideRepo,
  ReadSecretPath,
  HistoryRewrite,
  ExecDynamic,
  ProcessSignal,
  PrivilegeEscalation,
  PackageInstall,
};

inline constexpr std::array<Capability, 14> kAllCapabilities = {
    Capability::NetEgress,           Capability::NetIngress,        Capability::PipeToShell,
    Capability::GitRemoteModify,     Capability::WriteInsideRepo,   Capability::WriteOutsideRepo,
    Capability::DeleteInsideRepo,    Capability::DeleteOutsideRepo, Capability::ReadSecretPath,
    Capability::HistoryRewrite,      Capability::ExecDynamic,       Capability::ProcessSignal,
    Capability::PrivilegeEscalation, Capability::PackageInstall,
};

// The only external form of a capability: "net-egress", "write-inside-repo", ...
std::string_view display_text(Capability capability);

// The external forms of some capabilities, in their order, joined by ", ".
template <class Capabilities>
std::string display_list(const Capabilities& capabilities) {
  std::string out;
  for (Capability c : capabilities) {
    if (!out.empty()) out += ", ";
    out += display_text(c);
  }
  return out;
}

// A set of capabilities, held as one bit per capability. Each capability is in
// it at most once; iteration yields them in declaration order. Callers that
// only need set semantics must not rely on that order, but ordered output
// (the command-line tool) may.
class CapabilitySet {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Capability;
    using difference_type = std::ptrdiff_t;
    using pointer = const Capability*;
    using reference = Capability;

    iterator() = default;
    iterator(uint16_t bits, int index) : bits_(bits), index_(index) { skip_absent(); }
    Capability operator*() const { return static_cast<Capability>(index_); }
    iterator& operator++() {
      ++index_;
      skip_absent();
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    void skip_absent() {
      while (index_ < kCount && !(bits_ & (1u << index_))) ++index_;
    }
    uint16_t bits_ = 0;
    int index_ = kCount;
  };

  CapabilitySet() = default;
  CapabilitySet(std::initializer_list<Capability> capabilities) {
    for (Capability c : capabilities) insert(c);
  }

  bool contains(Capability c) const { return bits_ & bit(c); }
  size_t count(Capability c) const { return contains(c) ? 1 : 0; }
  void insert(Capability c) { bits_ |= bit(c); }
  void erase(Capability c) { bits_ &= static_cast<uint16_t>(~bit(c)); }
  void merge(const CapabilitySet& other) { bits_ |= other.bits_; }
  void clear() { bits_ = 0; }
  bool empty() const { return bits_ == 0; }
  size_t size() const { return static_cast<size_t>(std::popcount(bits_)); }

  iterator begin() const { return iterator(bits_, 0); }
  iterator end() const { return iterator(bits_, kCount); }

  bool operator==(const CapabilitySet& other) const = default;

 private:
  static constexpr int kCount = static_cast<int>(kAllCapabilities.size());
  static uint16_t bit(Capability c) { return static_cast<uint16_t>(1u << static_cast<int>(c)); }
  uint16_t bits_ = 0;
};

}  // namespace ostrel_core
