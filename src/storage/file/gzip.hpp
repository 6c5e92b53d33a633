#pragma once
// One gzip stream (RFC 1952, no file name in its header) over a block of bytes
// in memory, on zlib. Compression hands its output to a sink in chunks, so it
// can go straight into a file writer; decompression stops as soon as the
// output passes a limit, so a damaged or hostile stream cannot fill memory.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace storage::gzip {

// Takes one chunk of compressed output; false stops the compression.
using Sink = std::function<bool(std::string_view chunk)>;

// Compresses `bytes` as one complete gzip stream at `level` (0 to 9). False
// when the sink refused a chunk or zlib failed; the sink may then have been
// given part of the stream.
bool compress(std::string_view bytes, int level, const Sink& sink);

// The whole stream as one text (for callers without a file).
std::string compress(std::string_view bytes, int level);

enum class InflateError {
  Damaged,  // not a gzip stream, corrupt, truncated or failing its own check
  TooLong,  // would give more than the limit; stopped there
};

// Decompresses the gzip stream at the start of `stream` to its end, giving at
// most `limit` bytes: a stream that holds more stops at the first byte past
// the limit with TooLong. Bytes after the end of the stream are not read.
std::expected<std::string, InflateError> decompress(std::string_view stream, uint64_t limit);

}  // namespace storage::gzip
