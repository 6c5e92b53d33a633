#pragma once
// Conversion of the time stamps the company file stores (UTC, such as
// "2026-04-05T08:33:10.123Z") to the machine's local time for display.

#include <string>
#include <string_view>

namespace core {

// When `stamp` parses as an RFC 3339 date-time, that instant in the local time
// zone (the offset in force at that instant) written "%-d-%b-%Y %H:%M"
// ("5-Apr-2026 14:03"); otherwise `stamp` unchanged. Never fails.
std::string local_time(std::string_view stamp);

}  // namespace core
