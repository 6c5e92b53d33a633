#include "storage/file/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace storage::gzip {

namespace {

// zlib counts in `unsigned int`: larger inputs are fed in pieces.
constexpr std::size_t kMaxFeed = std::size_t{1} << 30;
constexpr std::size_t kChunk = 64 * 1024;
// Window bits 15 plus 16: a gzip header and trailer instead of zlib's own.
constexpr int kGzipWindow = 15 + 16;

void feed(z_stream& z, std::string_view& rest) {
  const std::size_t n = std::min(rest.size(), kMaxFeed);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
  z.avail_in = static_cast<uInt>(n);
  rest.remove_prefix(n);
}

}  // namespace

bool compress(std::string_view bytes, int level, const Sink& sink) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  std::array<unsigned char, kChunk> out;
  std::string_view rest = bytes;
  bool ok = true;
  for (;;) {
    if (z.avail_in == 0) feed(z, rest);
    const int flush = rest.empty() ? Z_FINISH : Z_NO_FLUSH;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) {
      ok = false;
      break;
    }
    const std::size_t produced = out.size() - z.avail_out;
    if (produced > 0 && !sink(std::string_view(reinterpret_cast<const char*>(out.data()), produced))) {
      ok = false;
      break;
    }
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return ok;
}

std::string compress(std::string_view bytes, int level) {
  std::string out;
  compress(bytes, level, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
  return out;
}

std::expected<std::string, InflateError> decompress(std::string_view stream, uint64_t limit) {
  z_stream z{};
  if (inflateInit2(&z, kGzipWindow) != Z_OK) return std::unexpected(InflateError::Damaged);
  std::string out;
  std::array<unsigned char, kChunk> buf;
  std::string_view rest = stream;
  std::expected<std::string, InflateError> result = std::unexpected(InflateError::Damaged);
  for (;;) {
    if (z.avail_in == 0) feed(z, rest);
    // Never ask for more than one byte past the limit (a limit near the top
    // of the range must not wrap round to no room at all).
    const uint64_t left = limit - std::min<uint64_t>(limit, out.size());
    const std::size_t want = left >= buf.size() ? buf.size() : static_cast<std::size_t>(left) + 1;
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(want);
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = want - z.avail_out;
    out.append(reinterpret_cast<const char*>(buf.data()), produced);
    if (out.size() > limit) {
      result = std::unexpected(InflateError::TooLong);
      break;
    }
    if (rc == Z_STREAM_END) {
      result = std::move(out);
      break;
    }
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR: no progress was possible. With input left that cannot
    // happen (there is always room for a byte); without input the stream
    // ended early.
    if (rc == Z_BUF_ERROR && (z.avail_in > 0 || !rest.empty())) continue;
    break;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, truncated stream
  }
  inflateEnd(&z);
  return result;
}

}  // namespace storage::gzip
