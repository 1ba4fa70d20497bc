// CItemIterator: the iterators of the voice database (UVoices, voice libraries, vibrato
// presets, cross-synthesis groups) over copies made when the iterator was created.
//
// Ownership: the iterator owns its copies; the caller releases it with Release, which
// frees them. Items returned by Next stay valid and unchanged until then.
// Thread safety: none; one thread at a time uses an iterator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Osmira4 {

template <class Interface, class Item, class ItemInterface>
class CItemIterator final : public Interface {
 public:
  explicit CItemIterator(std::vector<std::unique_ptr<Item>> items) : items_(std::move(items)) {}
  CItemIterator(const CItemIterator&) = delete;
  CItemIterator& operator=(const CItemIterator&) = delete;

  void Release() override { delete this; }
  std::int32_t GetCount() override { return static_cast<std::int32_t>(items_.size()); }
  void Reset() override { cursor_ = 0; }
  std::int32_t HasNext() override { return cursor_ < items_.size() ? 1 : 0; }
  ItemInterface* Next() override {
    if (cursor_ >= items_.size()) return nullptr;
    return items_[cursor_++].get();
  }

 private:
  ~CItemIterator() = default;

  std::vector<std::unique_ptr<Item>> items_;
  std::size_t cursor_ = 0;
};

}  // namespace Osmira4
