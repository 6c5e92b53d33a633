#include "storage/file/copy_watch.hpp"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace storage {

namespace {

// The log index's header (two equal copies of 48 bytes at the start of the
// "-shm" file, in the machine's byte order) and the log's own layout.
constexpr std::size_t kIndexHeader = 48;
constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kFrameHeader = 24;

uint32_t native32(const unsigned char* b) {
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}
uint32_t big32(const unsigned char* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

bool read_at(sqlite3_file* f, unsigned char* into, std::size_t n, int64_t offset) {
  return f && f->pMethods && f->pMethods->xRead(f, into, static_cast<int>(n), offset) == SQLITE_OK;
}

// The index header as it is now; nothing while a writer is changing it (its
// two copies differ) or before it was made.
std::optional<std::array<unsigned char, kIndexHeader>> index_header(sqlite3_file* f) {
  if (!f || !f->pMethods || f->pMethods->iVersion < 2 || !f->pMethods->xShmMap) return std::nullopt;
  void volatile* region = nullptr;
  if (f->pMethods->xShmMap(f, 0, 32768, 0, &region) != SQLITE_OK || !region) return std::nullopt;
  const auto* shm = static_cast<const volatile unsigned char*>(region);
  std::array<unsigned char, 2 * kIndexHeader> both{};
  std::atomic_thread_fence(std::memory_order_acquire);
  for (std::size_t i = 0; i < both.size(); ++i) both[i] = shm[i];
  std::atomic_thread_fence(std::memory_order_acquire);
  if (std::memcmp(both.data(), both.data() + kIndexHeader, kIndexHeader) != 0 || both[12] == 0) return std::nullopt;
  std::array<unsigned char, kIndexHeader> one{};
  std::memcpy(one.data(), both.data(), kIndexHeader);
  return one;
}

}  // namespace

CopyWatch::CopyWatch(sqlite3_file* file, sqlite3_file* log, std::optional<StampPlace> stamp)
    : file_(file), log_(log), stamp_(stamp) {
  if (auto now = stamp_in_file(); now && now == stamp_in_file()) highest_ = *now;
}

std::optional<int64_t> CopyWatch::stamp_in_file() const {
  if (!stamp_ || !file_) return std::nullopt;
  std::vector<unsigned char> page(stamp_->page_size);
  if (!read_at(file_, page.data(), page.size(), static_cast<int64_t>(stamp_->page - 1) * stamp_->page_size))
    return std::nullopt;
  return decode_write_stamp(page);
}

CopyWatch::Reading CopyWatch::read_stamp() {
  if (!stamp_) return Reading::Ours;
  // A page read while a connection writes it can mix two values; only a
  // value read twice alike is judged, and only such a one is kept.
  const auto now = stamp_in_file();
  if (now != stamp_in_file()) return Reading::Unsure;
  int64_t seen = highest_.load();
  if (!now) return seen < 0 ? Reading::Ours : Reading::Copied;
  if (*now < seen) return Reading::Copied;
  while (*now > seen && !highest_.compare_exchange_weak(seen, *now)) {}
  return Reading::Ours;
}

CopyWatch::Reading CopyWatch::read_log() const {
  if (!log_) return Reading::Ours;
  const auto before = index_header(file_);
  if (!before) return Reading::Unsure;
  const uint32_t frames = native32(before->data() + 16);
  if (frames == 0) return Reading::Ours;  // nothing of the log is read
  uint16_t raw;
  std::memcpy(&raw, before->data() + 14, 2);
  const uint32_t page_size = (raw & 0xfe00u) + ((raw & 0x0001u) << 16);
  if (page_size < 512) return Reading::Unsure;
  std::array<unsigned char, kLogHeader> header{};
  std::array<unsigned char, kFrameHeader> last{};
  const bool read = read_at(log_, header.data(), header.size(), 0) &&
                    read_at(log_, last.data(), last.size(),
                            static_cast<int64_t>(kLogHeader) +
                                static_cast<int64_t>(frames - 1) * static_cast<int64_t>(page_size + kFrameHeader));
  // A writer that began a new log since the first look makes the reading moot.
  const auto after = index_header(file_);
  if (!after || *after != *before) return Reading::Unsure;
  if (!read) return Reading::Copied;  // the log is shorter than its index says
  const unsigned char* salts = before->data() + 32;
  if (std::memcmp(header.data() + 16, salts, 8) != 0 || std::memcmp(last.data() + 8, salts, 8) != 0)
    return Reading::Copied;
  // The checksum that the index keeps is the last frame's.
  if (big32(last.data() + 16) != native32(before->data() + 24) ||
      big32(last.data() + 20) != native32(before->data() + 28))
    return Reading::Copied;
  return Reading::Ours;
}

bool CopyWatch::copied() {
  using namespace std::chrono_literals;
  // A page being written as it is read, or a log being begun again, reads
  // once as something else; a copy reads so every time.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(2ms);
    const Reading stamp = read_stamp();
    const Reading log = read_log();
    if (stamp != Reading::Copied && log != Reading::Copied) return false;
  }
  return true;
}

}  // namespace storage
