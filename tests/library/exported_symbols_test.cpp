// The module's dynamic symbol table defines exactly the library's public names: the
// constants, the two protocol functions under C names, and the locators and callbacks
// under C++ names that encode their parameter types.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/library/support/staging_root.h"

namespace {

const std::set<std::string> kExported = {
    "kRegisterApp",
    "kNextTrackMessage",
    "kShowPelquin",
    "kHidePelquin",
    "kUpdateLabels",
    "kSkipNext",
    "kManualUpdate",
    "kSPTSkipNext",
    "kAPMSkipNext",
    "kDZRSkipNext",
    "kPODSkipNext",
    "kYTMSkipNext",
    "kGPMSkipNext",
    "kTDLSkipNext",
    "kANGSkipNext",
    "kSPTManualUpdate",
    "kAPMManualUpdate",
    "kDZRManualUpdate",
    "kPODManualUpdate",
    "kYTMManualUpdate",
    "kSDCManualUpdate",
    "kGPMManualUpdate",
    "kTDLManualUpdate",
    "kANGManualUpdate",
    "kApp",
    "kMetadata",
    "kTitle",
    "kSubtitle",
    "kSkipable",
    "kArtwork",
    "registerApp",
    "sendNextTrackMetadata",
    // getGPMAppDelegate(), getQueueManager(), getImageFetcher()
    "_Z17getGPMAppDelegatev",
    "_Z15getQueueManagerv",
    "_Z15getImageFetcherv",
    // GPMSkipNext / GPMManualUpdate(CFNotificationCenterRef, void*, CFStringRef, const void*,
    // CFDictionaryRef), with the stand-in's notify-center types
    "_Z11GPMSkipNextP22__CFNotificationCenterPvPK8NSStringPKvPK12NSDictionary",
    "_Z15GPMManualUpdateP22__CFNotificationCenterPvPK8NSStringPKvPK12NSDictionary",
};

// A range of the file as a T, checked against its size first.
template <class T>
const T* at(const std::vector<char>& file, std::uint64_t offset, std::uint64_t count = 1) {
  if (offset > file.size() || count > (file.size() - offset) / sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(file.data() + offset);
}

// The names that the dynamic symbol table defines with global or weak binding.
std::set<std::string> definedDynamicSymbols(const std::vector<char>& file) {
  std::set<std::string> names;
  const auto* header = at<Elf64_Ehdr>(file, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64)
    return names;
  const auto* sections = at<Elf64_Shdr>(file, header->e_shoff, header->e_shnum);
  if (!sections) return names;
  for (std::size_t i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    std::uint64_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    const auto* symbols = at<Elf64_Sym>(file, sections[i].sh_offset, count);
    const char* text = at<char>(file, strings.sh_offset, strings.sh_size);
    if (!symbols || !text) continue;
    for (std::uint64_t s = 0; s < count; ++s) {
      const Elf64_Sym& sym = symbols[s];
      unsigned char binding = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (sym.st_name >= strings.sh_size) continue;
      names.insert(
          std::string(text + sym.st_name, strnlen(text + sym.st_name, strings.sh_size - sym.st_name)));
    }
  }
  return names;
}

TEST(ExportedSymbols, ExactlyThePublicNamesBothWays) {
  std::ifstream in(fakes::installedModule("Pelquin.so"), std::ios::binary);
  ASSERT_TRUE(in) << fakes::installedModule("Pelquin.so");
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> defined = definedDynamicSymbols(file);

  for (const std::string& name : kExported) EXPECT_TRUE(defined.count(name)) << "not exported: " << name;
  for (const std::string& name : defined)
    EXPECT_TRUE(kExported.count(name)) << "exported, should not be: " << name;
}

}  // namespace
