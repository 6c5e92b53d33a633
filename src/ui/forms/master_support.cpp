/*
 * Builds the choice lists and texts that form fields hold and reads typed numbers back strictly,
 * giving an empty optional for unfit text so that each caller picks its own fallback or message.
 */
#include "ui/forms/master_support.hpp"

namespace ui::masters {

Kind::Choice choice_of(std::vector<std::string> texts) {
  return Kind::Choice{std::make_shared<const std::vector<std::string>>(std::move(texts))};
}

std::optional<uint64_t> read_whole(std::string_view text, uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so reading stops at the first excess: with `max` 255, "256" goes
    // 2, 25, 256 and gives nothing, while "007" gives 7.
    if (value > max) return std::nullopt;
  }
  return value;
}

std::optional<core::Decimal> read_number(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  bool digits = false, point = false;
  for (char c : rest) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  // The scan settles only the shape; the parser gets the whole text, sign included, and may still
  // refuse it.
  auto d = core::Decimal::parse(text);
  if (!d) return std::nullopt;
  return *d;
}

std::string without_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ',') out += c;
  return out;
}

std::string plain(const core::Decimal& d) { return d.normalize().to_string(); }

}  // namespace ui::masters
