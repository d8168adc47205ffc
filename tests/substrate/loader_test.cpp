// Substrate's loader: which libraries under a root it opens, in what order, and what it
// reports, for every kind of filter file.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/class.h"
#include "platform/substrate/loader.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Set beside the test executable by the build, so that it is the main bundle's.
constexpr const char* kBundleIdentifier = "org.pelquin.tests.loader";
// Has to equal the file name of the test executable, or the rows whose Executables filter should
// match would fail.
constexpr const char* kExecutable = "loader_test";
// The same name as in loader_probe.cpp. The probes run inside this process, so what they set is
// read back here with getenv.
constexpr const char* kRunsVariable = "PELQUIN_LOADER_PROBE_RUNS";

std::string xmlFilter(const std::string& filterBody) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>Filter</key><dict>)" +
         filterBody + "</dict></dict></plist>\n";
}

// The values go in as they are, without XML escaping, so they must not contain markup characters.
std::string strings(const std::string& key, std::initializer_list<const char*> values) {
  std::string out = "<key>" + key + "</key><array>";
  for (const char* v : values) out += std::string("<string>") + v + "</string>";
  return out + "</array>";
}

// The same property list in binary form, written by libplist itself.
std::string binary(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
  std::unique_ptr<void, void (*)(plist_t)> owned(root, plist_free);
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  // The length is passed because a binary property list contains zero bytes, at which a plain C
  // string would end.
  std::string out(bytes, length);
  std::free(bytes);  // libplist 2.2 allocates with malloc
  return out;
}

enum class Library { probe, unresolved, notElf };

struct Installed {
  const char* name;  // NAME of NAME.so
  Library library;
  std::optional<std::string> plist;
  bool opens;
  bool reported;  // one line on standard error naming its file
};

void writeFile(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // loader looks at it.
  std::ofstream(path, std::ios::binary) << bytes;
}

class LoaderTest : public testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(dir_);
    // The variable belongs to the process and would otherwise carry the runs of an earlier test
    // into this one.
    unsetenv(kRunsVariable);
  }

  void install(const Installed& item) {
    const fs::path library = dir_ / (std::string(item.name) + ".so");
    switch (item.library) {
      // A real copy for each name: the dynamic loader treats links to one file as one library, and
      // the initialiser would then run only once.
      case Library::probe: fs::copy_file(LOADER_PROBE, library); break;
      case Library::unresolved: fs::copy_file(LOADER_UNRESOLVED, library); break;
      case Library::notElf: writeFile(library, "this is no shared object\n"); break;
    }
    if (item.plist) writeFile(dir_ / (std::string(item.name) + ".plist"), *item.plist);
  }

  static std::string runs() {
    const char* value = std::getenv(kRunsVariable);
    return value ? value : "";
  }

  // The order of these three members matters: each path is built from the member above it, and
  // members are initialised in the order of declaration.
  pelquin::test::TempDir temp_;
  const fs::path root_{temp_.path()};
  const fs::path dir_{root_ / substrate::kDynamicLibrariesDir};
};

TEST_F(LoaderTest, OpensWhatItsFilterAdmitsInNameOrderAndReportsWhatItCannotUse) {
  // Defined before the load, because the Classes filters ask for classes present at that time.
  // LoaderTestAbsentClass is deliberately defined nowhere.
  ASSERT_TRUE(objc::defineClass("LoaderTestPresentClass"));
  // The entry that matches comes second, so this also shows that one match anywhere in the array
  // is enough.
  const std::string matchBundle = strings("Bundles", {"com.example.other", kBundleIdentifier});
  const std::string otherBundle = strings("Bundles", {"com.google.PlayMusic"});
  const std::string matchExecutable = strings("Executables", {kExecutable});
  const std::string otherExecutable = strings("Executables", {"PlayMusic"});
  const std::string presentClass = strings("Classes", {"NoSuchClassHere", "LoaderTestPresentClass"});
  const std::string absentClass = strings("Classes", {"LoaderTestAbsentClass"});
  // With this mode one matching key is enough; without it every key has to match. So f01 opens on
  // its executable although its bundle differs, while e02 stays closed on its absent class
  // although its bundle matches.
  const std::string anyMode = "<key>Mode</key><string>Any</string>";
  const std::string noFilter =
      binary(R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Other</key><true/></dict></plist>)");
  // A binary property list has its trailer at the very end, so the first 40 bytes still begin like
  // one but cannot be parsed.
  const std::string truncated = binary(xmlFilter(matchBundle)).substr(0, 40);

  // Keep the rows in name order: the expected paths and runs are collected by walking this array,
  // and are compared with what the loader did in order. z01_last comes after the failing rows to
  // show that a library that cannot be used does not stop the rest.
  const Installed items[] = {
      {"a01_no_plist", Library::probe, std::nullopt, true, false},
      {"a02_no_filter", Library::probe, noFilter, true, false},
      {"a03_empty_filter", Library::probe, xmlFilter(""), true, false},
      {"b01_bundle", Library::probe, xmlFilter(matchBundle), true, false},
      {"b02_other_bundle", Library::probe, binary(xmlFilter(otherBundle)), false, false},
      {"c01_executable", Library::probe, binary(xmlFilter(matchExecutable)), true, false},
      {"c02_other_executable", Library::probe, xmlFilter(otherExecutable), false, false},
      {"d01_class", Library::probe, xmlFilter(presentClass), true, false},
      {"d02_absent_class", Library::probe, binary(xmlFilter(absentClass)), false, false},
      {"e01_all_keys_match", Library::probe, xmlFilter(matchBundle + matchExecutable + presentClass), true,
       false},
      {"e02_one_key_fails", Library::probe, binary(xmlFilter(matchBundle + absentClass)), false, false},
      {"e03_bundles_not_an_array", Library::probe,
       xmlFilter("<key>Bundles</key><string>org.pelquin.tests.loader</string>"), false, false},
      {"f01_any_one_matches", Library::probe, binary(xmlFilter(anyMode + otherBundle + matchExecutable)),
       true, false},
      {"f02_any_none_matches", Library::probe, xmlFilter(anyMode + otherBundle + absentClass), false, false},
      {"g01_corrupt_plist", Library::probe, std::string("\x01\x02 not a property list"), false, true},
      {"g02_truncated_binary", Library::probe, truncated, false, true},
      {"g03_filter_not_a_dictionary", Library::probe,
       binary(
           R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Filter</key><string>all</string></dict></plist>)"),
       false, true},
      {"h01_not_elf", Library::notElf, std::nullopt, false, true},
      {"h02_unresolved_symbol", Library::unresolved, xmlFilter(matchExecutable), false, true},
      {"z01_last", Library::probe, std::nullopt, true, false},
  };
  // Listed out of order on purpose; plus files the loader must pass over.
  for (auto it = std::rbegin(items); it != std::rend(items); ++it) install(*it);
  // A filter with no library beside it. Like the next two entries it has no row in `items`, so
  // opening it or printing a line about it breaks the expectations below.
  writeFile(dir_ / "orphan.plist", xmlFilter(""));
  writeFile(dir_ / "README.txt", "not a library\n");
  // The right ending, but not a file.
  fs::create_directory(dir_ / "directory.so");

  testing::internal::CaptureStderr();
  const std::vector<std::string> opened = substrate::loadDynamicLibraries(root_.string());
  const std::string errors = testing::internal::GetCapturedStderr();

  std::vector<std::string> expectedOpened;
  std::string expectedRuns;
  int expectedLines = 0;
  for (const auto& item : items) {
    if (item.opens) {
      expectedOpened.push_back((dir_ / (std::string(item.name) + ".so")).string());
      expectedRuns += std::string(item.name) + ".so ";
    }
    // A probe can always be opened, so its report is about the filter and names the .plist. For
    // the other kinds the library itself fails, and the .so is named.
    const std::string file = std::string(item.name) + (item.library == Library::probe ? ".plist" : ".so");
    // Works both ways: a missing report fails, and so does one for a library that was merely
    // filtered out.
    EXPECT_EQ(errors.find(file) != std::string::npos, item.reported) << item.name << "\nstderr:\n" << errors;
    // Adds 1 for each reported row, five in all, so a second line about the same file is caught by
    // the count below.
    expectedLines += item.reported;
  }
  EXPECT_EQ(opened, expectedOpened);
  EXPECT_EQ(runs(), expectedRuns) << "initialisers run inside the loader, in name order";
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), expectedLines) << errors;
}

TEST_F(LoaderTest, ARootWithoutTheDirectoryLoadsNothingQuietly) {
  // SetUp has already made the directory, so it has to go again.
  fs::remove_all(root_ / "Library");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(substrate::loadDynamicLibraries(root_.string()).empty());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LoaderTest, TheRootComesFromTheEnvironmentWhenSet) {
  install({"only", Library::probe, std::nullopt, true, false});
  // Changes the whole process. The checks up to unsetenv are EXPECTs, which do not leave the test
  // early, so the variable is removed even when one fails.
  setenv("PELQUIN_ROOT", root_.c_str(), 1);
  EXPECT_EQ(substrate::defaultRoot(), root_.string());
  EXPECT_EQ(substrate::loadDynamicLibraries(), std::vector<std::string>{(dir_ / "only.so").string()});
  unsetenv("PELQUIN_ROOT");
  EXPECT_NE(substrate::defaultRoot(), root_.string());
}

}  // namespace
