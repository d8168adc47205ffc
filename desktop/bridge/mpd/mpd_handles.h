// Owners of libmpdclient's objects: each freed once, by its own function.
#pragma once

#include <mpd/client.h>

#include <memory>

namespace bridge::mpd {

struct ConnectionFree {
  void operator()(mpd_connection* c) const noexcept { mpd_connection_free(c); }
};
struct StatusFree {
  void operator()(mpd_status* s) const noexcept { mpd_status_free(s); }
};
struct SongFree {
  void operator()(mpd_song* s) const noexcept { mpd_song_free(s); }
};
using ConnectionPtr = std::unique_ptr<mpd_connection, ConnectionFree>;
using StatusPtr = std::unique_ptr<mpd_status, StatusFree>;
using SongPtr = std::unique_ptr<mpd_song, SongFree>;

// A pair mpd_recv_pair gave, handed back when it goes.
class PairHold {
public:
  PairHold(mpd_connection* connection, mpd_pair* pair) noexcept : connection_(connection), pair_(pair) {}
  ~PairHold() {
    if (pair_) mpd_return_pair(connection_, pair_);
  }
  PairHold(const PairHold&) = delete;
  PairHold& operator=(const PairHold&) = delete;
  const mpd_pair* operator->() const noexcept { return pair_; }
  explicit operator bool() const noexcept { return pair_ != nullptr; }

private:
  mpd_connection* connection_;
  mpd_pair* pair_;
};

}  // namespace bridge::mpd
