#pragma once
// SHA-256 digests, written as the backup file records them: 64 lower-case
// hexadecimal digits, two per byte in byte order.

#include <string>
#include <string_view>

namespace storage {

// The lower-case hex SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

}  // namespace storage
