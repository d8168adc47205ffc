// CGSize, the size the image fetcher is asked for, and its runtime encoding.
#pragma once

#include <string_view>

#include "platform/runtime/encoding.h"

struct CGSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const CGSize&, const CGSize&) = default;
};

template <>
struct objc::Encoding<CGSize> {
  static constexpr std::string_view text = "{CGSize=dd}";
  using Abi = CGSize;
};
