// NSArray: an immutable ordered list of objects (none of them null).
//
// The elements are held in a tree of small blocks, never changed once made, so an array
// made from another by one insertion or removal shares every block it did not touch:
// making it costs in proportion to the depth of the tree, not the length of the list. A
// host that hands out its queue as an array after every edit pays no copy of the queue,
// and when nobody else holds the array any more, it pays no copy of a block either.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/foundation/classes.h"

namespace foundation {
struct ArrayNode;  // private: array.cpp
class NodeRef;
}

class PLATFORM_EXPORT NSArray final : public objc_object {
public:
  // The elements, in order, for reading: an index or a walk from the first.
  class Items {
  public:
    class iterator {
    public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = objc::Id;
      using difference_type = std::ptrdiff_t;
      using pointer = const objc::Id*;
      using reference = const objc::Id&;

      iterator() = default;
      reference operator*() const { return *at_; }
      pointer operator->() const { return at_; }
      iterator& operator++();
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const noexcept { return index_ == other.index_; }

    private:
      friend class Items;
      iterator(const foundation::ArrayNode* root, std::size_t index);
      void seek();
      const foundation::ArrayNode* root_ = nullptr;
      std::size_t index_ = 0, blockEnd_ = 0;
      const objc::Id* at_ = nullptr;
    };

    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    // `index` must be below size().
    const objc::Id& operator[](std::size_t index) const;
    iterator begin() const { return {root_, 0}; }
    // From the element at `index` (at most size()): a run read without a lookup each.
    iterator from(std::size_t index) const { return {root_, std::min(index, size())}; }
    iterator end() const { return {root_, size()}; }

  private:
    friend class NSArray;
    explicit Items(const foundation::ArrayNode* root) : root_(root) {}
    const foundation::ArrayNode* root_;
  };

  static objc::Ref<NSArray> make(std::vector<objc::Id> items);
  static Class classObject() noexcept { return &foundation::arrayClass.cls; }

  // A new array: this one with `item` inserted before `index` (count() appends), or
  // with the element at `index` left out. Raise NSRangeException outside the bounds and
  // NSInvalidArgumentException for a null item, as the platform's mutable copies do.
  objc::Ref<NSArray> byInserting(objc::Id item, std::int64_t index) const;
  objc::Ref<NSArray> byAppending(objc::Id item) const { return byInserting(std::move(item), count()); }
  objc::Ref<NSArray> byRemoving(std::int64_t index) const;

  // The same two edits for a holder that replaces its array with the result: `array`
  // becomes the new array. The blocks that no other array or reference shares are
  // edited where they are, so that the edit neither copies them nor counts references to
  // the elements they hold; a shared block is copied as above. The element removed is
  // released here.
  static void insert(objc::Ref<NSArray>& array, objc::Id item, std::int64_t index);
  static void append(objc::Ref<NSArray>& array, objc::Id item) {
    insert(array, std::move(item), array->count());
  }
  static void remove(objc::Ref<NSArray>& array, std::int64_t index);

  std::int64_t count() const noexcept { return count_; }
  // Raises NSRangeException when `index` is outside [0, count).
  objc::Id objectAtIndex(std::int64_t index) const;
  Items items() const noexcept { return Items(root_); }

  ~NSArray() override;

private:
  // Takes over one reference to `root`.
  explicit NSArray(const foundation::ArrayNode* root);
  [[noreturn]] void raiseOutOfRange(const char* method, std::int64_t index) const;
  void checkInsertion(const objc::Id& item, std::int64_t index) const;
  // The root, given up when this array has no holder but the caller, else shared.
  foundation::NodeRef rootToEdit();
  const foundation::ArrayNode* root_;
  // The root's size, kept beside it so that count is inline: the library and the host
  // ask it of the queue on every change.
  std::int64_t count_;
};

// The array if `obj` is one, else null. Inline: the library asks it of the host's list of
// tracks on every queue change.
inline const NSArray* asArray(id obj) noexcept {
  return objc::isKindOf(obj, NSArray::classObject()) ? static_cast<const NSArray*>(obj) : nullptr;
}
