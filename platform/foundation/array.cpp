#include "platform/foundation/array.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/runtime/exception.h"

namespace foundation {

// A block of the tree: a leaf holds elements, a branch holds blocks one level down; every
// leaf is at the same depth. A block is never changed once it is shared.
struct ArrayNode {
  using Ptr = std::shared_ptr<const ArrayNode>;
  std::vector<objc::Id> items;    // a leaf's
  std::vector<Ptr> children;      // a branch's, never empty
  std::vector<std::size_t> ends;  // a branch's: the elements up to and with each child
  std::size_t size = 0;

  bool leaf() const noexcept { return children.empty(); }
  std::size_t width() const noexcept { return leaf() ? items.size() : children.size(); }
};

}  // namespace foundation

namespace {

using foundation::ArrayNode;
using Node = ArrayNode::Ptr;

// An edit copies one block a level and takes a reference to every element or block the
// copy holds, each in a cache line of its own, cold in a long queue; narrower blocks take
// fewer references a level but make more levels, each an allocation and a dependent load.
// 16 (five levels at 100,000 elements) came out cheapest of 4 to 64, cold, here.
constexpr std::size_t kWidest = 16;
// A block narrower than this after a removal is merged with a neighbour that has room.
constexpr std::size_t kNarrowest = kWidest / 4;

Node leafOf(std::vector<objc::Id> items) {
  auto node = std::make_shared<ArrayNode>();
  node->size = items.size();
  node->items = std::move(items);
  return node;
}

Node branchOf(std::vector<Node> children) {
  auto node = std::make_shared<ArrayNode>();
  node->ends.reserve(children.size());
  for (const Node& child : children) node->ends.push_back(node->size += child->size);
  node->children = std::move(children);
  return node;
}

// The child of `branch` that holds element `index`, and the index within it. An index at
// the end goes to the last child, so that appending finds a place.
std::size_t childFor(const ArrayNode& branch, std::size_t& index) {
  auto at = std::upper_bound(branch.ends.begin(), branch.ends.end(), index) - branch.ends.begin();
  auto child = std::min(static_cast<std::size_t>(at), branch.children.size() - 1);
  if (child) index -= branch.ends[child - 1];
  return child;
}

const objc::Id& elementAt(const ArrayNode* node, std::size_t index) {
  while (!node->leaf()) node = node->children[childFor(*node, index)].get();
  return node->items[index];
}

// Splits a run of elements or blocks that outgrew a block into two halves.
template <class T, class Make>
std::pair<Node, Node> halves(std::vector<T> all, Make make) {
  if (all.size() <= kWidest) return {make(std::move(all)), nullptr};
  auto middle = all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2);
  std::vector<T> second(std::make_move_iterator(middle), std::make_move_iterator(all.end()));
  all.erase(middle, all.end());
  return {make(std::move(all)), make(std::move(second))};
}

std::pair<Node, Node> inserted(const ArrayNode& node, std::size_t index, objc::Id item) {
  if (node.leaf()) {
    std::vector<objc::Id> items = node.items;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    return halves(std::move(items), leafOf);
  }
  std::size_t child = childFor(node, index);
  auto [first, second] = inserted(*node.children[child], index, std::move(item));
  std::vector<Node> children = node.children;
  children[child] = std::move(first);
  if (second) children.insert(children.begin() + static_cast<std::ptrdiff_t>(child) + 1, std::move(second));
  return halves(std::move(children), branchOf);
}

// Two neighbouring blocks of one level as one.
Node joined(const ArrayNode& left, const ArrayNode& right) {
  if (left.leaf()) {
    std::vector<objc::Id> items = left.items;
    items.insert(items.end(), right.items.begin(), right.items.end());
    return leafOf(std::move(items));
  }
  std::vector<Node> children = left.children;
  children.insert(children.end(), right.children.begin(), right.children.end());
  return branchOf(std::move(children));
}

// A narrow child joined with a neighbour when both fit in one block, so that removals do
// not leave the tree deep and sparse.
void mergeNarrow(std::vector<Node>& children, std::size_t child) {
  if (children[child]->width() >= kNarrowest || children.size() < 2) return;
  std::size_t left = child ? child - 1 : 0;
  if (children[left]->width() + children[left + 1]->width() > kWidest) return;
  children[left] = joined(*children[left], *children[left + 1]);
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(left) + 1);
}

Node removed(const ArrayNode& node, std::size_t index) {
  if (node.leaf()) {
    std::vector<objc::Id> items = node.items;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    return leafOf(std::move(items));
  }
  std::size_t child = childFor(node, index);
  Node smaller = removed(*node.children[child], index);
  std::vector<Node> children = node.children;
  if (smaller->size == 0) {
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(child));
    if (children.empty()) return leafOf({});
  } else {
    children[child] = std::move(smaller);
    mergeNarrow(children, child);
  }
  return branchOf(std::move(children));
}

// A root of one child is that child: the tree gets shallower as it empties.
Node rootOf(Node node) {
  while (!node->leaf() && node->children.size() == 1) node = node->children.front();
  return node;
}

Node built(std::vector<objc::Id> items) {
  std::vector<Node> level;
  for (std::size_t at = 0; at < items.size(); at += kWidest) {
    auto from = items.begin() + static_cast<std::ptrdiff_t>(at);
    auto to = items.begin() + static_cast<std::ptrdiff_t>(std::min(at + kWidest, items.size()));
    level.push_back(leafOf({std::make_move_iterator(from), std::make_move_iterator(to)}));
  }
  if (level.empty()) return leafOf({});
  while (level.size() > 1) {
    std::vector<Node> up;
    for (std::size_t at = 0; at < level.size(); at += kWidest) {
      auto from = level.begin() + static_cast<std::ptrdiff_t>(at);
      up.push_back(branchOf(
          {from, level.begin() + static_cast<std::ptrdiff_t>(std::min(at + kWidest, level.size()))}));
    }
    level = std::move(up);
  }
  return level.front();
}

}  // namespace

NSArray::NSArray(std::shared_ptr<const foundation::ArrayNode> root)
    : objc_object(classObject()), root_(std::move(root)), count_(static_cast<std::int64_t>(root_->size)) {}

objc::Ref<NSArray> NSArray::make(std::vector<objc::Id> items) {
  for (const auto& item : items)
    if (!item) objc::raise(objc::kInvalidArgumentException, "-[NSArray initWithObjects:]: nil object");
  return objc::Ref<NSArray>::adopt(new NSArray(built(std::move(items))));
}

objc::Ref<NSArray> NSArray::byInserting(objc::Id item, std::int64_t index) const {
  if (index < 0 || index > count()) raiseOutOfRange("insertObject:atIndex:", index);
  if (!item)
    objc::raise(objc::kInvalidArgumentException, "-[NSMutableArray insertObject:atIndex:]: nil object");
  auto [first, second] = inserted(*root_, static_cast<std::size_t>(index), std::move(item));
  Node root = second ? branchOf({std::move(first), std::move(second)}) : std::move(first);
  return objc::Ref<NSArray>::adopt(new NSArray(std::move(root)));
}

objc::Ref<NSArray> NSArray::byRemoving(std::int64_t index) const {
  if (index < 0 || index >= count()) raiseOutOfRange("removeObjectAtIndex:", index);
  return objc::Ref<NSArray>::adopt(new NSArray(rootOf(removed(*root_, static_cast<std::size_t>(index)))));
}

objc::Id NSArray::objectAtIndex(std::int64_t index) const {
  if (index < 0 || index >= count()) raiseOutOfRange("objectAtIndex:", index);
  return elementAt(root_.get(), static_cast<std::size_t>(index));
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
