// Blocks: reference-counted callables, the type of completion handlers.
//
// What a block captures lives exactly as long as the block. A block is invoked with the
// argument types it was made with; any other types raise.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "platform/runtime/class.h"
#include "platform/runtime/encoding.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/object.h"

namespace objc {
// The class of blocks (NSBlock).
PLATFORM_EXPORT extern StaticClassPair blockClassPair;
}  // namespace objc

struct PLATFORM_EXPORT objc_block : objc_object {
  // Inline: a block is made on the host's thread at every artwork request.
  explicit objc_block(const char* types) noexcept
      : objc_object(&objc::blockClassPair.cls), callTypes(types) {}
  const char* const callTypes;  // interned: "v" then each argument's encoding
};

namespace objc {

namespace detail {
// Appended one by one: GCC 12 at -O3 misreads `"v" + (... + ...)` as an overlapping copy.
template <class... A>
[[gnu::noinline, gnu::cold]] const char* computeBlockTypes() {
  std::string types = "v";
  (types.append(encodingOf<A>()), ...);
  return internTypes(types);
}
}  // namespace detail

template <class... A>
const char* blockTypes() {
  static const char* const types = detail::computeBlockTypes<A...>();
  return types;
}

// A block taking A...; what it runs is its subclass's.
template <class... A>
class Block : public objc_block {
public:
  virtual void operator()(A... args) const = 0;

protected:
  Block() : objc_block(blockTypes<A...>()) {}
};

namespace detail {
// The body is kept in the block itself, not in a std::function beside it: a block is
// made on the host's thread at every artwork request, and this way that is one
// allocation, not two.
template <class F, class... A>
class BlockWith final : public Block<A...> {
public:
  // The body is built in place from what makeBlock was given, copied or moved once: a
  // body taken by value would be moved twice, each move of a captured reference a
  // release to come.
  explicit BlockWith(const F& body) : body_(body) {}
  explicit BlockWith(F&& body) : body_(std::move(body)) {}
  void operator()(A... args) const override { body_(args...); }

private:
  mutable F body_;
};
}  // namespace detail

// A block taking A... (call-side types: id for objects).
template <class... A, class F>
Ref<objc_block> makeBlock(F&& body) {
  using Made = detail::BlockWith<std::decay_t<F>, abi_t<A>...>;
  return Ref<objc_block>::adopt(new Made(std::forward<F>(body)));
}

// Calls `block` with `args`; a null block does nothing. Raises when the block was made
// for other argument types.
template <class... A>
void invokeBlock(objc_block* block, const A&... args) {
  if (!block) return;
  if (block->callTypes != blockTypes<abi_t<A>...>())
    raise(kInvalidArgumentException, std::string("block taking \"") + block->callTypes +
                                         "\" invoked with \"" + blockTypes<abi_t<A>...>() + "\"");
  using Typed = Block<abi_t<A>...>;
  (*static_cast<const Typed*>(block))(static_cast<abi_t<A>>(args)...);
}

}  // namespace objc
