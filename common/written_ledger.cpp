/*
 * Keeps, for each name, the identities its file may have, and turns them into lines of text and
 * back. Replacing a file goes through two states: expect() lists the old and the new identity,
 * settle() leaves one. Loading settles what an interrupted replacement left open, by looking at
 * the file itself.
 */
#include "common/written_ledger.h"

#include <fcntl.h>

#include <charconv>

#include "common/file_read.h"

namespace sim {

namespace {

constexpr std::string_view kHeading = "# files a pelquinctl listener wrote here: inode size mtime-ns name\n";
// Four files for each of a few hundred apps, and room to spare.
constexpr std::size_t kMaxLedgerBytes = 1 << 20;

template <class T>
bool readNumber(std::string_view& line, T& value) {
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  // The space must be there: it ends the number and is dropped with it, so the next field starts
  // at once.
  if (error != std::errc{} || end == line.data() + line.size() || *end != ' ') return false;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()) + 1);
  return true;
}

// "INODE SIZE MTIME-NS NAME"; the name last, as it may hold spaces.
std::optional<std::pair<std::string, WrittenFile>> parseLine(std::string_view line) {
  WrittenFile file;
  // For "17 240 5000000020 my cover.png" the three numbers are taken off the front and "my
  // cover.png" is left, spaces and all.
  if (!readNumber(line, file.inode) || !readNumber(line, file.size) || !readNumber(line, file.modifiedNs) ||
      line.empty())
    return std::nullopt;
  return std::pair{std::string(line), file};
}

}  // namespace

// Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
WrittenFile WrittenFile::of(const struct stat& info) {
  return {info.st_ino, info.st_size,
          std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

WrittenLedger WrittenLedger::parse(std::string_view text) {
  WrittenLedger ledger;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // A last line without its newline was cut short: left out.
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.starts_with('#')) continue;
    // A name on two lines gets both identities, as text() writes them between expect() and
    // settle().
    if (auto entry = parseLine(line)) ledger.names_[entry->first].push_back(entry->second);
  }
  return ledger;
}

WrittenLedger WrittenLedger::load(int dirFd, const std::string& name) {
  auto [bytes, why] = readRegularFileAt(dirFd, name, kMaxLedgerBytes, O_NOFOLLOW);
  if (why != 0) return {};
  WrittenLedger written = parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()}), kept;
  for (const auto& [file, identities] : written.names_) {
    struct stat info {};
    if (::fstatat(dirFd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // With identities A and B listed, a file that is now B leaves only B; one that is neither
    // drops the name, and so does a symlink or a missing file above.
    if (written.holds(file, WrittenFile::of(info))) kept.settle(file, WrittenFile::of(info));
  }
  return kept;
}

std::string WrittenLedger::text() const {
  std::string text(kHeading);
  for (const auto& [name, files] : names_)
    for (const WrittenFile& file : files)
      text += std::to_string(file.inode) + " " + std::to_string(file.size) + " " +
              std::to_string(file.modifiedNs) + " " + name + "\n";
  return text;
}

bool WrittenLedger::holds(const std::string& name, const WrittenFile& file) const {
  auto it = names_.find(name);
  if (it == names_.end()) return false;
  for (const WrittenFile& known : it->second)
    if (known == file) return true;
  return false;
}

void WrittenLedger::expect(const std::string& name, const std::optional<WrittenFile>& current,
                           const WrittenFile& next) {
  std::vector<WrittenFile>& files = names_[name];
  // Older identities go, so a name holds two at most, however often its file is replaced.
  files.clear();
  if (current) files.push_back(*current);
  files.push_back(next);
}

}  // namespace sim
