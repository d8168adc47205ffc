// The installed Substrate filter loads the module into the host app only.
#include <gtest/gtest.h>

#include "platform/foundation/array.h"
#include "platform/foundation/property_list.h"
#include "tests/library/support/staging_root.h"

namespace {

TEST(FilterPlist, BundlesHoldsExactlyTheHostApp) {
  auto filterFile =
      NSDictionaryWithContentsOfFile(NSString::make(fakes::installedModule("Pelquin.plist")).get());
  ASSERT_NE(filterFile.get(), nullptr);
  // With one key counted here and Filter found below, Filter is the only key. The same pair of
  // checks holds for Bundles, so an added criterion fails this test just as a missing one does.
  EXPECT_EQ(filterFile->count(), 1);
  const NSDictionary* filter = asDictionary(filterFile->objectForKey("Filter"));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->count(), 1);
  const NSArray* bundles = asArray(filter->objectForKey("Bundles"));
  ASSERT_NE(bundles, nullptr);
  ASSERT_EQ(bundles->count(), 1);
  // Asserted, since the next line dereferences the string.
  ASSERT_NE(asString(bundles->items()[0]), nullptr);
  EXPECT_EQ(asString(bundles->items()[0])->str(), "com.google.PlayMusic");
}

}  // namespace
