// The host fetcher's cover cache: a kept image only while the file holds the bytes it
// came from, within its bounds, from several workers at once.
#include "sim/host/artwork_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::ArtworkCache;

constexpr std::uintmax_t kMaxFile = 1 << 20;

// A `side` by `side` cover, every pixel of red `red`: same size, same byte count for any red.
std::string cover(std::uint8_t red, int side = 8) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0xff);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = red;
  auto png = UIImagePNGRepresentation(UIImage::make(side, side, std::move(rgba)).get());
  return {reinterpret_cast<const char*>(png->bytes().data()), png->length()};
}

int redOf(const objc::Ref<UIImage>& image) { return image ? image->rgba()[0] : -1; }

class ArtworkCacheTest : public ::testing::Test {
protected:
  pelquin::test::TempDir dir;
};

TEST_F(ArtworkCacheTest, KeepsTheImageWhileTheFileIsUnchanged) {
  ArtworkCache cache(4, kMaxFile * 4);
  auto path = dir.write("a.png", cover(10));
  auto first = cache.load(path, kMaxFile);
  ASSERT_EQ(redOf(first), 10);
  EXPECT_EQ(cache.load(path, kMaxFile).get(), first.get());
}

// Each change lands within the same clock tick as the load before it, and the file's
// time is put back, so only the bytes can tell.
TEST_F(ArtworkCacheTest, NoticesEveryChangeToTheFile) {
  struct Case {
    const char* name;
    void (*change)(const std::string& path, const std::string& spare);
    int red;  // -1: no image
  };
  const Case cases[] = {
      {"rewritten in place", [](const std::string& p, const std::string&) { std::ofstream(p) << cover(20); },
       20},
      {"replaced by another file",
       [](const std::string& p, const std::string& spare) { fs::rename(spare, p); }, 30},
      {"removed", [](const std::string& p, const std::string&) { fs::remove(p); }, -1},
      {"no PNG any more", [](const std::string& p, const std::string&) { std::ofstream(p) << "no PNG here"; },
       -1},
      {"over the size limit",
       [](const std::string& p, const std::string&) {
         std::ofstream(p) << cover(40) << std::string(kMaxFile, '\0');
       },
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArtworkCache cache(4, kMaxFile * 16);
    auto path = dir.write("cover.png", cover(10));
    auto spare = dir.write("spare.png", cover(30));
    auto time = fs::last_write_time(path);
    ASSERT_EQ(redOf(cache.load(path, kMaxFile)), 10);
    c.change(path, spare);
    if (fs::exists(path)) fs::last_write_time(path, time);
    EXPECT_EQ(redOf(cache.load(path, kMaxFile)), c.red);
  }
}

TEST_F(ArtworkCacheTest, DropsTheLeastRecentlyUsedBeyondItsBounds) {
  ArtworkCache cache(2, kMaxFile);
  auto a = dir.write("a.png", cover(1)), b = dir.write("b.png", cover(2)), c = dir.write("c.png", cover(3));
  auto keptA = cache.load(a, kMaxFile), keptB = cache.load(b, kMaxFile);
  cache.load(a, kMaxFile);
  cache.load(c, kMaxFile);  // two at most: b, used longest ago, goes
  EXPECT_EQ(cache.load(a, kMaxFile).get(), keptA.get());
  auto againB = cache.load(b, kMaxFile);
  EXPECT_NE(againB.get(), keptB.get());
  EXPECT_EQ(redOf(againB), 2);

  ArtworkCache tiny(2, 64);  // smaller than any cover: nothing is kept, all still load
  auto once = tiny.load(a, kMaxFile);
  EXPECT_EQ(redOf(once), 1);
  EXPECT_NE(tiny.load(a, kMaxFile).get(), once.get());
}

TEST_F(ArtworkCacheTest, WorkersLoadingAtOnceEachGetTheirCover) {
  ArtworkCache cache(2, kMaxFile);
  std::vector<std::string> paths;
  for (int red : {50, 60, 70})
    paths.push_back(dir.write(std::to_string(red) + ".png", cover(static_cast<std::uint8_t>(red))));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < wrong.size(); ++w)
    workers.emplace_back([&, w] {
      for (std::size_t i = 0; i < 200; ++i) {
        std::size_t k = (i + w) % paths.size();
        wrong[w] += redOf(cache.load(paths[k], kMaxFile)) != 50 + 10 * static_cast<int>(k);
      }
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
