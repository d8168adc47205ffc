#include "platform/foundation/array.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "platform/runtime/exception.h"

namespace foundation {

struct ArrayNode;

// A counted reference to a block. The count is the block's own, so that an edit can tell
// a block that no other array holds and change it where it is.
class NodeRef {
public:
  NodeRef() noexcept = default;
  // Takes over one reference to `node`.
  explicit NodeRef(const ArrayNode* node) noexcept : p_(const_cast<ArrayNode*>(node)) {}
  static NodeRef share(const ArrayNode* node) noexcept;
  NodeRef(const NodeRef& other) noexcept : NodeRef(share(other.p_)) {}
  NodeRef(NodeRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  NodeRef& operator=(NodeRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~NodeRef();

  const ArrayNode* get() const noexcept { return p_; }
  const ArrayNode* operator->() const noexcept { return p_; }
  const ArrayNode& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Whether this is the block's only reference.
  bool sole() const noexcept;
  // The block to change: this one when nothing else holds it, else a copy put in its place.
  ArrayNode& writable();
  // Gives the reference up without dropping it.
  const ArrayNode* leak() noexcept { return std::exchange(p_, nullptr); }

private:
  ArrayNode* p_ = nullptr;
};

// A block of the tree: a leaf holds elements, a branch holds blocks one level down; every
// leaf is at the same depth. A block is changed only while one reference holds it.
struct ArrayNode {
  std::vector<objc::Id> items;    // a leaf's
  std::vector<NodeRef> children;  // a branch's, never empty
  std::vector<std::size_t> ends;  // a branch's: the elements up to and with each child
  std::size_t size = 0;
  mutable std::atomic<std::uint32_t> refs{1};  // the NodeRefs and arrays that hold it

  ArrayNode() = default;
  // A copy, held once: it takes a reference to every element or block it holds.
  ArrayNode(const ArrayNode& other)
      : items(other.items), children(other.children), ends(other.ends), size(other.size) {}
  ArrayNode& operator=(const ArrayNode&) = delete;

  bool leaf() const noexcept { return children.empty(); }
  std::size_t width() const noexcept { return leaf() ? items.size() : children.size(); }
};

NodeRef NodeRef::share(const ArrayNode* node) noexcept {
  if (node) node->refs.fetch_add(1, std::memory_order_relaxed);
  return NodeRef(node);
}

NodeRef::~NodeRef() {
  if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
}

// Acquires, so that what the holders that let the block go did with it comes before the
// change.
bool NodeRef::sole() const noexcept { return p_->refs.load(std::memory_order_acquire) == 1; }

ArrayNode& NodeRef::writable() {
  if (!sole()) *this = NodeRef(new ArrayNode(*p_));
  return *p_;
}

}  // namespace foundation

namespace {

using foundation::ArrayNode;
using Node = foundation::NodeRef;

// An edit of a shared block copies it and takes a reference to every element or block
// the copy holds, each in a cache line of its own, cold in a long queue; narrower blocks
// take fewer references a level but make more levels, each an allocation and a dependent
// load. 16 (five levels at 100,000 elements) came out cheapest of 4 to 64, cold, here.
constexpr std::size_t kWidest = 16;
// A block narrower than this after a removal is merged with a neighbour that has room.
constexpr std::size_t kNarrowest = kWidest / 4;

std::ptrdiff_t at(std::size_t index) { return static_cast<std::ptrdiff_t>(index); }

Node leafOf(std::vector<objc::Id> items) {
  auto* node = new ArrayNode;
  node->size = items.size();
  node->items = std::move(items);
  return Node(node);
}

Node branchOf(std::vector<Node> children) {
  auto* node = new ArrayNode;
  node->ends.reserve(children.size());
  for (const Node& child : children) node->ends.push_back(node->size += child->size);
  node->children = std::move(children);
  return Node(node);
}

// The child of `branch` that holds element `index`, and the index within it. An index at
// the end goes to the last child, so that appending finds a place.
std::size_t childFor(const ArrayNode& branch, std::size_t& index) {
  auto found = std::upper_bound(branch.ends.begin(), branch.ends.end(), index) - branch.ends.begin();
  auto child = std::min(static_cast<std::size_t>(found), branch.children.size() - 1);
  if (child) index -= branch.ends[child - 1];
  return child;
}

const objc::Id& elementAt(const ArrayNode* node, std::size_t index) {
  while (!node->leaf()) node = node->children[childFor(*node, index)].get();
  return node->items[index];
}

// The second half of a block that outgrew one, moved into a block of its own; null when
// it still fits. The sizes come from the block's own counts, not from its children.
Node splitOff(ArrayNode& node) {
  if (node.width() <= kWidest) return {};
  const std::size_t keep = node.width() / 2;
  auto* second = new ArrayNode;
  if (node.leaf()) {
    second->items.assign(std::make_move_iterator(node.items.begin() + at(keep)),
                         std::make_move_iterator(node.items.end()));
    node.items.erase(node.items.begin() + at(keep), node.items.end());
    node.size = node.items.size();
    second->size = second->items.size();
  } else {
    const std::size_t kept = node.ends[keep - 1];
    second->children.assign(std::make_move_iterator(node.children.begin() + at(keep)),
                            std::make_move_iterator(node.children.end()));
    node.children.erase(node.children.begin() + at(keep), node.children.end());
    for (auto end = node.ends.begin() + at(keep); end != node.ends.end(); ++end)
      second->ends.push_back(*end - kept);
    node.ends.erase(node.ends.begin() + at(keep), node.ends.end());
    second->size = node.size - kept;
    node.size = kept;
  }
  return Node(second);
}

// Puts `item` before element `index` of the block in `slot`; returns the block split off
// from it when it outgrew one.
Node insertInto(Node& slot, std::size_t index, objc::Id item) {
  ArrayNode& node = slot.writable();
  ++node.size;
  if (node.leaf()) {
    node.items.insert(node.items.begin() + at(index), std::move(item));
    return splitOff(node);
  }
  std::size_t child = childFor(node, index);
  Node second = insertInto(node.children[child], index, std::move(item));
  std::size_t grown = child;  // the first end that only moves up by one
  if (second) {
    const std::size_t first = (child ? node.ends[child - 1] : 0) + node.children[child]->size;
    node.ends[child] = first;
    node.ends.insert(node.ends.begin() + at(child) + 1, first + second->size);
    node.children.insert(node.children.begin() + at(child) + 1, std::move(second));
    grown = child + 2;
  }
  for (std::size_t end = grown; end < node.ends.size(); ++end) ++node.ends[end];
  return splitOff(node);
}

// A narrow child joined with the neighbour on its left (or right) when both fit in one
// block, so that removals do not leave the tree deep and sparse.
void mergeNarrow(ArrayNode& node, std::size_t child) {
  if (node.children[child]->width() >= kNarrowest || node.children.size() < 2) return;
  const std::size_t left = child ? child - 1 : 0;
  if (node.children[left]->width() + node.children[left + 1]->width() > kWidest) return;
  ArrayNode& joined = node.children[left].writable();
  Node& rightSlot = node.children[left + 1];
  const ArrayNode& right = *rightSlot;
  for (std::size_t end : right.ends) joined.ends.push_back(joined.size + end);
  joined.size += right.size;
  if (rightSlot.sole()) {
    // Moved, not copied: a copy would count every element or block once more only to
    // count it down again as the right block goes.
    ArrayNode& mine = rightSlot.writable();
    std::move(mine.items.begin(), mine.items.end(), std::back_inserter(joined.items));
    std::move(mine.children.begin(), mine.children.end(), std::back_inserter(joined.children));
  } else {
    joined.items.insert(joined.items.end(), right.items.begin(), right.items.end());
    joined.children.insert(joined.children.end(), right.children.begin(), right.children.end());
  }
  node.children.erase(node.children.begin() + at(left) + 1);
  node.ends.erase(node.ends.begin() + at(left));
}

// Takes element `index` out of the block in `slot`; a block left empty is its parent's to
// drop.
void removeFrom(Node& slot, std::size_t index) {
  ArrayNode& node = slot.writable();
  --node.size;
  if (node.leaf()) {
    node.items.erase(node.items.begin() + at(index));
    return;
  }
  std::size_t child = childFor(node, index);
  removeFrom(node.children[child], index);
  for (std::size_t end = child; end < node.ends.size(); ++end) --node.ends[end];
  if (node.children[child]->size == 0) {
    node.children.erase(node.children.begin() + at(child));
    node.ends.erase(node.ends.begin() + at(child));
  } else {
    mergeNarrow(node, child);
  }
}

const ArrayNode* rootAfterInsertion(Node root, std::size_t index, objc::Id item) {
  Node second = insertInto(root, index, std::move(item));
  if (second) root = branchOf({std::move(root), std::move(second)});
  return root.leak();
}

// A root of one child is that child: the tree gets shallower as it empties.
const ArrayNode* rootAfterRemoval(Node root, std::size_t index) {
  removeFrom(root, index);
  while (!root->leaf() && root->children.size() == 1) root = root->children.front();
  return root.leak();
}

Node built(std::vector<objc::Id> items) {
  std::vector<Node> level;
  for (std::size_t from = 0; from < items.size(); from += kWidest) {
    auto first = items.begin() + at(from);
    auto last = items.begin() + at(std::min(from + kWidest, items.size()));
    level.push_back(leafOf({std::make_move_iterator(first), std::make_move_iterator(last)}));
  }
  if (level.empty()) return leafOf({});
  while (level.size() > 1) {
    std::vector<Node> up;
    for (std::size_t from = 0; from < level.size(); from += kWidest) {
      auto first = level.begin() + at(from);
      up.push_back(
          branchOf({std::make_move_iterator(first),
                    std::make_move_iterator(level.begin() + at(std::min(from + kWidest, level.size())))}));
    }
    level = std::move(up);
  }
  return std::move(level.front());
}

}  // namespace

NSArray::NSArray(const foundation::ArrayNode* root)
    : objc_object(classObject()), root_(root), count_(static_cast<std::int64_t>(root->size)) {}

NSArray::~NSArray() { Node dropped(root_); }

objc::Ref<NSArray> NSArray::make(std::vector<objc::Id> items) {
  for (const auto& item : items)
    if (!item) objc::raise(objc::kInvalidArgumentException, "-[NSArray initWithObjects:]: nil object");
  return objc::Ref<NSArray>::adopt(new NSArray(built(std::move(items)).leak()));
}

void NSArray::checkInsertion(const objc::Id& item, std::int64_t index) const {
  if (index < 0 || index > count()) raiseOutOfRange("insertObject:atIndex:", index);
  if (!item)
    objc::raise(objc::kInvalidArgumentException, "-[NSMutableArray insertObject:atIndex:]: nil object");
}

objc::Ref<NSArray> NSArray::byInserting(objc::Id item, std::int64_t index) const {
  checkInsertion(item, index);
  return objc::Ref<NSArray>::adopt(
      new NSArray(rootAfterInsertion(Node::share(root_), static_cast<std::size_t>(index), std::move(item))));
}

objc::Ref<NSArray> NSArray::byRemoving(std::int64_t index) const {
  if (index < 0 || index >= count()) raiseOutOfRange("removeObjectAtIndex:", index);
  return objc::Ref<NSArray>::adopt(
      new NSArray(rootAfterRemoval(Node::share(root_), static_cast<std::size_t>(index))));
}

// An array held by its caller alone gives its tree up to the new one, which then holds
// every block it did not share once. The old array, emptied, goes as `array` is replaced.
foundation::NodeRef NSArray::rootToEdit() {
  return soleReference() ? Node(std::exchange(root_, nullptr)) : Node::share(root_);
}

void NSArray::insert(objc::Ref<NSArray>& array, objc::Id item, std::int64_t index) {
  array->checkInsertion(item, index);
  array = objc::Ref<NSArray>::adopt(
      new NSArray(rootAfterInsertion(array->rootToEdit(), static_cast<std::size_t>(index), std::move(item))));
}

void NSArray::remove(objc::Ref<NSArray>& array, std::int64_t index) {
  if (index < 0 || index >= array->count()) array->raiseOutOfRange("removeObjectAtIndex:", index);
  array = objc::Ref<NSArray>::adopt(
      new NSArray(rootAfterRemoval(array->rootToEdit(), static_cast<std::size_t>(index))));
}

objc::Id NSArray::objectAtIndex(std::int64_t index) const {
  if (index < 0 || index >= count()) raiseOutOfRange("objectAtIndex:", index);
  return elementAt(root_, static_cast<std::size_t>(index));
}

// Worded as the platform words it, the index as the NSUInteger it is there.
void NSArray::raiseOutOfRange(const char* method, std::int64_t index) const {
  std::string bounds = count() ? "beyond bounds [0 .. " + std::to_string(count() - 1) + "]"
                               : std::string("beyond bounds for empty NSArray");
  objc::raise(objc::kRangeException, std::string("*** -[") + isa->name + " " + method + "]: index " +
                                         std::to_string(static_cast<std::uint64_t>(index)) + " " + bounds);
}

std::size_t NSArray::Items::size() const noexcept { return root_->size; }

const objc::Id& NSArray::Items::operator[](std::size_t index) const { return elementAt(root_, index); }

NSArray::Items::iterator::iterator(const foundation::ArrayNode* root, std::size_t index)
    : root_(root), index_(index) {
  seek();
}

// Finds the leaf that holds index_; within a leaf, ++ only moves the pointer.
void NSArray::Items::iterator::seek() {
  if (!root_ || index_ >= root_->size) {
    at_ = nullptr;
    return;
  }
  const foundation::ArrayNode* node = root_;
  std::size_t local = index_;
  while (!node->leaf()) node = node->children[childFor(*node, local)].get();
  at_ = &node->items[local];
  blockEnd_ = index_ - local + node->items.size();
}

NSArray::Items::iterator& NSArray::Items::iterator::operator++() {
  if (++index_ < blockEnd_)
    ++at_;
  else
    seek();
  return *this;
}
