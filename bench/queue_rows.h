// Rows 9, 10 and 10b of system_bench: what a queue change costs the host at 100,000
// tracks against a short queue, and what an MPRIS client costs its main loop at 100,000
// tracks.
//
//   queue   two hosts at once, one with a short queue (4 tracks, 50 with the MPRIS player
//           on: longer than the player's window) and one with 100,000, each change made
//           on one and then the other, change by change, in blocks of kQueueBlock: a jump (until the service
//           has printed the announcement), an append and a removal past the next track (until the host has
//           said ok; they alternate, so the length stays), and the library's skip (posted once, reaching both
//           hosts, until each host's queue is one shorter; the append after it that restores the length is
//           timed too, and the two are also a kind of their own). Each block's median latency and mean
//           processor time per change (every thread of the host) is one repetition's figure, beside the
//           same figures of a no-op (a command answered at once, changing nothing) asked just before each
//           change of the same host.
//   stall   one host of 100,000 tracks with its MPRIS player; a probe writes a command
//           that changes nothing to the host's standard input (read on the main loop)
//           every millisecond, and each block's longest stall (the round trip less the
//           time the probe and the main thread waited for a core) is one repetition's
//           figure, in blocks that take turns between no other client, a client that,
//           as fast as it is answered, reads every property of the three interfaces,
//           asks GetTracksMetadata of the whole window and GoTo the next track (row 10),
//           and a client that as fast asks GetTracksMetadata of 200,000 ids that are
//           not in the queue (row 10b).
#pragma once

#include <nlohmann/json.hpp>

#include "bench/system_support.h"

namespace bench {

nlohmann::json queueRow(const system::Options& options, const system::fs::path& dir,
                        const system::Covers& covers, bool mpris);
nlohmann::json stallRow(const system::Options& options, const system::fs::path& dir,
                        const system::Covers& covers);

}  // namespace bench
