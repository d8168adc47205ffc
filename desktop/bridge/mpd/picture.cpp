/*
 * Fetches a song's picture in chunks: each turn asks for the bytes from an offset, reads the pairs
 * up to "binary", then takes that many bytes and the end of the answer, until the offset reaches
 * the size. The embedded picture is tried first and the folder's after it. Each answer must be
 * read to its end, or the next command would meet its remains.
 */
#include "desktop/bridge/mpd/picture.h"

#include <charconv>
#include <cstring>
#include <optional>

#include "desktop/shared/cover/cover.h"

namespace bridge::mpd {

namespace {

std::optional<std::uint64_t> number(const char* text) {
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, value);
  // Refuses empty text, signs, trailing characters and values too large for 64 bits.
  if (error != std::errc() || at != end || at == text) return std::nullopt;
  return value;
}

struct ChunkHead {
  std::optional<std::uint64_t> size, binary;
};

// The pairs before the chunk's bytes, up to "binary" (or the end of an answer without one).
ChunkHead readHead(Client& client) {
  ChunkHead head;
  for (;;) {
    client.wait();
    PairHold pair(client.get(), mpd_recv_pair(client.get()));
    // Null means either the end of the answer or an error; fetch tells them apart with check.
    if (!pair) return head;
    const bool isSize = std::strcmp(pair->name, "size") == 0,
               isBinary = std::strcmp(pair->name, "binary") == 0;
    if (!isSize && !isBinary) continue;
    auto value = number(pair->value);
    if (!value) throw Lost(std::string("MPD sent a picture's ") + pair->name + " that is no number");
    (isSize ? head.size : head.binary) = value;
    // The raw bytes follow this pair directly, so no further pair may be read; returning also
    // hands the pair back before they are.
    if (isBinary) return head;
  }
}

// The chunk's bytes into `into` at `offset`, then the end of the answer.
void readChunk(Client& client, std::uint64_t length, std::vector<std::uint8_t>& into, std::size_t offset) {
  // Growing the vector keeps the chunks already read before `offset`.
  into.resize(offset + length);
  client.wait();
  mpd_recv_binary(client.get(), into.data() + offset, length);
  client.check("reading a picture");
  client.wait();
  mpd_response_finish(client.get());
  client.check("reading a picture");
}

Picture fetch(Client& client, const char* command, const std::string& uri) {
  Picture picture;
  std::size_t offset = 0;
  for (;;) {
    client.startReply();
    client.wait();
    mpd_send_command(client.get(), command, uri.c_str(), std::to_string(offset).c_str(), nullptr);
    client.check("asking for a picture");
    const ChunkHead head = readHead(client);
    if (!head.binary) {
      auto refused = client.check("asking for a picture");
      if (refused && refused->code == MPD_SERVER_ERROR_UNKNOWN_CMD)
        return {Picture::Kind::Unsupported, {}, {}};
      if (offset > 0) throw Lost("MPD stopped sending a picture halfway");
      return {};  // no picture, by an ACK or by an answer without one
    }
    const std::uint64_t length = *head.binary, size = head.size.value_or(0);
    // A missing size counts as 0, so a chunk with bytes but no size is refused. A chunk of 500 at
    // offset 600 in a picture of 1000 would end at 1100 and throws.
    if (length > kMaxChunk || offset + length > size)
      throw Lost("MPD sent a picture chunk of " + std::to_string(length) + " bytes (picture of " +
                 std::to_string(size) + ", at " + std::to_string(offset) + ")");
    if (size > cover::kMaxPictureBytes) {
      // The chunk already on its way is read and thrown away, which leaves the connection ready
      // for the next command; no more of the picture is asked for.
      std::vector<std::uint8_t> skipped;
      readChunk(client, length, skipped, 0);
      return {Picture::Kind::Refused, {}, "a picture of " + std::to_string(size) + " bytes, over 16 MiB"};
    }
    // An empty chunk would leave the offset where it is, and the loop would ask for the same bytes
    // forever.
    if (length == 0 && offset < size) throw Lost("MPD sent an empty picture chunk");
    readChunk(client, length, picture.bytes, offset);
    offset += length;
    if (offset == size) {
      picture.kind = Picture::Kind::Found;
      return picture;
    }
  }
}

}  // namespace

void raiseBinaryLimit(Client& client) {
  client.startReply();
  client.wait();
  // Asks for the same limit that fetch holds chunks to; if MPD keeps a smaller one, fetch just
  // takes more turns.
  mpd_send_command(client.get(), "binarylimit", std::to_string(kMaxChunk).c_str(), nullptr);
  client.check("raising the binary limit");
  client.wait();
  mpd_response_finish(client.get());
  client.check("raising the binary limit");  // an ACK (an older server) leaves its limit
}

Picture songPicture(Client& client, const std::string& uri) {
  Picture embedded = fetch(client, "readpicture", uri);
  // A picture refused for its size ends the search too: the folder's is not tried in its place.
  if (embedded.kind == Picture::Kind::Found || embedded.kind == Picture::Kind::Refused) return embedded;
  Picture folder = fetch(client, "albumart", uri);
  // Unsupported only when neither command is (MPD 0.21 has albumart alone).
  if (folder.kind == Picture::Kind::Unsupported && embedded.kind == Picture::Kind::None) return {};
  return folder;
}

}  // namespace bridge::mpd
