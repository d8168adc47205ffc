// Property lists: XML and binary files read into Foundation values; dictionaryWithContents-
// OfFile: yields null for a missing or unreadable file, bytes that are no property list, a
// root that is no dictionary, or a file over 16 MiB. Binary fixtures are made here by the
// writer (or by libplist, for types the writer has no value for).
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <memory>

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/keyed_archiver_uid.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"
#include "platform/runtime/message.h"
#include "tests/support/temp_dir.h"

namespace {

using pelquin::test::readFile;
using pelquin::test::TempDir;

std::filesystem::path fixture(const char* name) { return std::filesystem::path(PELQUIN_FIXTURES) / name; }

// The span borrows the string's buffer, so the string must outlive it and stay unmodified; callers
// pass a named local for that reason.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A failed conversion is recorded as a test failure and yields an empty string, so the caller runs
// on and the later checks must cope with empty bytes.
std::string binaryOf(id root) {
  auto bytes = foundation::binaryPropertyList(root);
  EXPECT_TRUE(bytes);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string();
}

// Binary bytes straight from libplist, for values the tests make no Foundation object of.
std::string libplistBinary(plist_t value) {
  std::unique_ptr<void, decltype(&plist_free)> dict(plist_new_dict(), plist_free);
  // The dictionary takes ownership of the value here, so freeing the dictionary frees both, and
  // the caller must not free what it passed in.
  plist_dict_set_item(dict.get(), "value", value);
  char* raw = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict.get(), &raw, &length);
  // libplist allocated this buffer, so its own function must release it. If the conversion made
  // none, raw is still null and the result is an empty string.
  std::unique_ptr<char, decltype(&plist_to_bin_free)> bytes(raw, plist_to_bin_free);
  return bytes ? std::string(bytes.get(), length) : std::string();
}

objc::Ref<NSDictionary> dictionaryAt(const std::filesystem::path& path) {
  return NSDictionaryWithContentsOfFile(NSString::make(path.string()));
}

objc::Id valueFor(const NSDictionary* dictionary, const char* key) { return dictionary->objectForKey(key); }

// The ASSERT macros return from this helper alone, not from the calling test, so a failure for one
// format does not stop the other from being checked. The trace adds the format name to each
// failure.
void expectEveryType(const NSDictionary* d, const char* format) {
  SCOPED_TRACE(format);
  ASSERT_NE(d, nullptr);
  // One string, five numbers, data, array, nested dictionary and the pair "Key" and "key" make 11,
  // so an entry added to the fixture must be counted here too.
  EXPECT_EQ(d->count(), 11);
  ASSERT_TRUE(asString(valueFor(d, "string")));
  EXPECT_EQ(asString(valueFor(d, "string"))->view(), "Caf\xc3\xa9 \xe2\x99\xab & more");
  struct Number {
    const char* key;
    NSNumber::Value value;
  } numbers[] = {{"integer", std::int64_t{42}},
                 {"negative", std::int64_t{-7}},
                 {"real", 0.5},
                 {"yes", true},
                 {"no", false}};
  for (const auto& n : numbers) {
    const NSNumber* number = asNumber(valueFor(d, n.key));
    ASSERT_NE(number, nullptr) << n.key;
    // The values are compared as variants, so the kind must match as well as the amount: a true
    // read back as the integer 1 would fail.
    EXPECT_EQ(number->value(), n.value) << n.key;
  }
  const NSData* data = asData(valueFor(d, "data"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(data->bytes().begin(), data->bytes().end()),
            (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0xff}));
  const NSArray* array = asArray(valueFor(d, "array"));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->count(), 2);
  EXPECT_EQ(asString(array->objectAtIndex(0))->view(), "a");
  EXPECT_EQ(asNumber(array->objectAtIndex(1))->longLongValue(), 1);
  const NSDictionary* nested = asDictionary(valueFor(d, "nested"));
  ASSERT_NE(nested, nullptr);
  EXPECT_FALSE(asNumber(nested->objectForKey("com.google.PlayMusic"))->boolValue());
  // Keys that differ only in case are two separate entries; folding case would lose one of them
  // and also break the count above.
  EXPECT_EQ(asString(valueFor(d, "Key"))->view(), "upper");
  EXPECT_EQ(asString(valueFor(d, "key"))->view(), "lower");
}

TEST(PropertyList, ReadsEveryTypeFromXmlAndBinaryFiles) {
  TempDir dir;
  // This one read goes through the runtime, by class and selector name, and so covers the method's
  // registration; dictionaryAt calls the C++ function directly.
  objc::Id xml =
      objc::sendId(objc_getClass("NSDictionary"), sel_registerName("dictionaryWithContentsOfFile:"),
                   NSString::make(fixture("every_type.plist").string()).get());
  expectEveryType(asDictionary(xml), "XML");

  // The binary bytes are written from what the XML gave, so the second pass checks the writer and
  // the binary reader together against the same expectations.
  std::string binary = binaryOf(xml);
  EXPECT_TRUE(binary.starts_with("bplist00"));
  expectEveryType(dictionaryAt(dir.write("every_type.bplist", binary)), "binary");
}

TEST(PropertyList, DictionaryWithContentsOfFileYieldsNullForAnythingButADictionary) {
  TempDir dir;
  std::string binary = binaryOf(dictionaryAt(fixture("every_type.plist")));
  // The cuts below remove up to 32 bytes from the end or keep 8 from the start. With more than 64
  // bytes each cut leaves a real fragment, and size() - 32 cannot wrap below zero.
  ASSERT_GT(binary.size(), 64u);
  // The 600 arrays are opened and closed in balance, so the XML is well formed and its depth is
  // what gets it refused.
  std::string tooDeep;
  for (int i = 0; i < 600; ++i) tooDeep += "<array>";
  for (int i = 0; i < 600; ++i) tooDeep += "</array>";
  std::filesystem::create_directory(dir.file("a-directory"));
  struct Case {
    const char* what;
    std::filesystem::path path;
  } cases[] = {
      {"missing file", dir.file("missing.plist")},
      {"a directory", dir.file("a-directory")},
      {"empty file", dir.write("empty", "")},
      {"garbage bytes", dir.write("garbage",
                                  "\x7f"
                                  "ELF\x02\x01 not a property list at all")},
      {"garbage after the binary magic", dir.write("magic", "bplist00\xff\xff\xff\xff\xff\xff\xff\xff")},
      {"XML root not a dictionary", fixture("array_root.plist")},
      {"binary root not a dictionary",
       dir.write("array.bplist", binaryOf(NSArray::make({NSString::make("x")})))},
      {"truncated to the header", dir.write("cut-header", binary.substr(0, 8))},
      {"truncated to half", dir.write("cut-half", binary.substr(0, binary.size() / 2))},
      {"missing its trailer", dir.write("cut-trailer", binary.substr(0, binary.size() - 32))},
      {"missing its last byte", dir.write("cut-last", binary.substr(0, binary.size() - 1))},
      {"nested deeper than any real list",
       dir.write("deep", "<plist version=\"1.0\"><dict><key>k</key>" + tooDeep + "</dict></plist>")},
  };
  for (const auto& c : cases) EXPECT_EQ(dictionaryAt(c.path), nullptr) << c.what;
}

// As on a device: a date or a UID anywhere in the file does not make it unreadable.
TEST(PropertyList, DatesAndUIDsAreReadAsTheirOwnKinds) {
  TempDir dir;
  objc::Ref<NSDictionary> xml = dictionaryAt(fixture("date_value.plist"));
  ASSERT_NE(xml.get(), nullptr);
  ASSERT_NE(asDate(valueFor(xml, "updated")), nullptr);
  // From 2001-01-01 to 2016-01-01 are 15 * 365 + 3 leap days = 5478 days, and 5478 * 86400 =
  // 473299200 seconds.
  EXPECT_EQ(asDate(valueFor(xml, "updated"))->timeIntervalSinceReferenceDate(), 473299200.0);  // 2016-01-01
  EXPECT_EQ(asNumber(valueFor(xml, "com.google.PlayMusic"))->boolValue(), true);

  // The date is given as 5 seconds and 250000 microseconds, which is 5.25 seconds. That number is
  // exact in a double, so the checks can compare with plain equality.
  objc::Ref<NSDictionary> date =
      dictionaryAt(dir.write("date.bplist", libplistBinary(plist_new_date(5, 250000))));
  ASSERT_NE(date.get(), nullptr);
  ASSERT_NE(asDate(valueFor(date, "value")), nullptr);
  EXPECT_EQ(asDate(valueFor(date, "value"))->timeIntervalSinceReferenceDate(), 5.25);

  objc::Ref<NSDictionary> uid = dictionaryAt(dir.write("uid.bplist", libplistBinary(plist_new_uid(7))));
  ASSERT_NE(uid.get(), nullptr);
  ASSERT_NE(asKeyedArchiverUID(valueFor(uid, "value")), nullptr);
  EXPECT_EQ(asKeyedArchiverUID(valueFor(uid, "value"))->value(), 7u);

  // And both are written back as they were read.
  objc::Ref<NSDictionary> again = dictionaryAt(dir.write("again.bplist", binaryOf(date)));
  ASSERT_NE(again.get(), nullptr);
  EXPECT_EQ(asDate(valueFor(again, "value"))->timeIntervalSinceReferenceDate(), 5.25);
  again = dictionaryAt(dir.write("again-uid.bplist", binaryOf(uid)));
  ASSERT_NE(again.get(), nullptr);
  EXPECT_EQ(asKeyedArchiverUID(valueFor(again, "value"))->value(), 7u);
}

// libplist's own key getter aborts the process on such a key, which a binary list can hold:
// the file is read all the same.
TEST(PropertyList, ABinaryKeyHoldingANulIsReadWithIt) {
  // The length is passed to the string constructor because the bytes contain NULs, at which a
  // plain literal would end. It adds up as 8 for the header, 3 + 4 + 1 for the objects, 3 for the
  // offsets and 32 for the trailer, 51 in total; a change to any part must keep the offsets and
  // this length in step.
  TempDir dir;
  // { "a\0b": true }: a one-entry dictionary, an ASCII string of 3 and true, their
  // offsets, and the trailer (1-byte offsets and references, 3 objects, top 0, table 16).
  const std::string bytes(
      "bplist00"
      "\xd1\x01\x02"
      "\x53"
      "a\0b"
      "\x09"
      "\x08\x0b\x0f"
      "\0\0\0\0\0\0\x01\x01"
      "\0\0\0\0\0\0\0\x03"
      "\0\0\0\0\0\0\0\0"
      "\0\0\0\0\0\0\0\x10",
      51);
  objc::Ref<NSDictionary> read = dictionaryAt(dir.write("nul-key.bplist", bytes));
  ASSERT_NE(read.get(), nullptr);
  ASSERT_EQ(read->count(), 1);
  EXPECT_EQ(read->entries().begin()->first, "a");  // libplist's writer cuts it at the NUL
  const NSNumber* value = asNumber(read->objectForKey("a"));
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->boolValue());
}

// The same fixture gives null through dictionaryWithContentsOfFile:, so the refusal belongs to
// that call and not to the parser, which hands back whatever root it finds.
TEST(PropertyList, ANonDictionaryRootIsStillReadAsWhatItIs) {
  std::string xml = readFile(fixture("array_root.plist"));
  objc::Id root = foundation::readPropertyList(bytesOf(xml));
  const NSArray* array = asArray(root);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->count(), 1);
  EXPECT_EQ(asString(array->objectAtIndex(0))->view(), "com.google.PlayMusic");
}

// A valid XML list padded with trailing white space to exactly `size` bytes.
std::string xmlOfSize(std::size_t size) {
  std::string xml = readFile(fixture("every_type.plist"));
  // resize would cut a longer file short instead of padding it and leave broken XML, so the
  // fixture must be smaller than the size asked for.
  EXPECT_LT(xml.size(), size);
  xml.resize(size, '\n');
  return xml;
}

TEST(PropertyList, FilesOverSixteenMebibytesAreRefused) {
  TempDir dir;
  constexpr std::size_t kCap = foundation::kMaxPropertyListBytes;
  // The limit itself is allowed: 16777216 bytes are read and 16777217 are refused. The two files
  // differ by one trailing newline, so nothing but the size can explain the different results.
  static_assert(kCap == 16 * 1024 * 1024);
  EXPECT_NE(dictionaryAt(dir.write("at-cap", xmlOfSize(kCap))), nullptr);
  EXPECT_EQ(dictionaryAt(dir.write("over-cap", xmlOfSize(kCap + 1))), nullptr);
}

TEST(PropertyList, WritesBinaryFilesAtomically) {
  TempDir dir;
  auto path = NSString::make(dir.file("settings.plist"));
  auto settings = [](bool enabled) {
    return NSDictionary::withObject(NSNumber::make(enabled), NSString::make("com.google.PlayMusic"));
  };
  // Tells three states apart: true, false, and no value when the file cannot be read or lacks the
  // number. A damaged file therefore cannot pass for one that holds false.
  auto enabledIn = [&] {
    objc::Ref<NSDictionary> read = NSDictionaryWithContentsOfFile(path);
    const NSNumber* value = read ? asNumber(read->objectForKey("com.google.PlayMusic")) : nullptr;
    return value ? std::optional<bool>(value->boolValue()) : std::nullopt;
  };

  ASSERT_TRUE(foundation::writeBinaryPropertyList(settings(true), path));
  EXPECT_EQ(enabledIn(), true);
  ASSERT_TRUE(foundation::writeBinaryPropertyList(settings(false), path));  // replaces
  EXPECT_EQ(enabledIn(), false);

  // A URL object is a Foundation value that a property list cannot hold, so the writer has to
  // refuse the whole dictionary around it.
  auto withURL =
      NSDictionary::withObject(NSURL::URLWithString(NSString::make("http://x/")), NSString::make("u"));
  auto elsewhere = NSString::make(dir.file("no-such-dir/x.plist"));
  struct Case {
    const char* what;
    objc::Id root;
    const NSString* path;
  } refused[] = {
      {"a value with no property-list form", withURL, path},
      {"no root", nullptr, path},
      {"a missing directory", settings(true), elsewhere},
      {"no path", settings(true), nullptr},
  };
  // The first two cases name the existing file, so they would show a writer that truncates its
  // target before it finds the root unusable. The file holds false at this point, left by the
  // second write.
  for (const auto& c : refused) EXPECT_FALSE(foundation::writeBinaryPropertyList(c.root, c.path)) << c.what;
  EXPECT_EQ(enabledIn(), false) << "a failed write leaves the file as it was";

  // Listing the directory after both the good and the refused writes catches a temporary file left
  // by either. With one name expected, the unspecified order of the iterator does not matter.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"settings.plist"}) << "no temporary file is left behind";
}

}  // namespace
