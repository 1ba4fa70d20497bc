#include "timeline/syn_string_array.h"

#include <utility>

SynStringArray::SynStringArray(const SynStringArray& other) { *this = other; }

SynStringArray& SynStringArray::operator=(const SynStringArray& other) {
  if (this == &other) return *this;
  items_.reset();
  capacity_ = 0;
  count_ = 0;
  if (other.count_ <= 0) return *this;
  auto items = std::make_unique<std::string[]>(static_cast<std::size_t>(other.count_));
  for (std::int32_t i = 0; i < other.count_; ++i) items[i] = other.items_[i];
  items_ = std::move(items);
  capacity_ = static_cast<std::uint32_t>(other.count_);
  count_ = other.count_;
  return *this;
}

void SynStringArray::Append(const char* text) {
  const std::uint32_t needed = static_cast<std::uint32_t>(count_) + 1;
  if (needed > capacity_) {
    auto grown = std::make_unique<std::string[]>(needed);
    for (std::int32_t i = 0; i < count_; ++i) grown[i] = std::move(items_[i]);
    items_ = std::move(grown);
    capacity_ = needed;
  }
  items_[count_] = text ? text : "";
  ++count_;
}

void SynStringArray::Clear() {
  items_.reset();
  capacity_ = 0;
  count_ = 0;
}
