/*
 * Turns a sequence number into a voucher number and back, and converts numberings and voucher
 * types to and from JSON. To read a number, seq_of takes the digits between prefix and suffix and
 * then has format write the result again, so the padding rule lives in one place only. Each
 * decoder builds its value after reading all its keys.
 */
#include "core/voucher_type.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "core/expected.hpp"

namespace core::voucher {

namespace {
constexpr std::array<std::string_view, 2> kMethodNames = {"Auto", "Manual"};
}  // namespace

std::span<const std::string_view> variant_names(json::As<NumberingMethod>) { return kMethodNames; }

std::string Numbering::format(uint32_t seq) const {
  std::string digits = std::to_string(seq);
  std::string out;
  out.reserve(prefix.size() + suffix.size() + std::max<std::size_t>(width, digits.size()));
  out += prefix;
  // Both sizes are unsigned, so the comparison must come first: width 4 with the digits "12345"
  // would make 4 - 5 wrap to a huge count.
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
  out += suffix;
  return out;
}

std::optional<uint32_t> Numbering::seq_of(std::string_view text) const {
  // Prefix "AB" and suffix "BA" both match "ABA" by sharing the B. Without this check the length
  // of the middle would wrap below zero.
  if (text.size() < prefix.size() + suffix.size()) return std::nullopt;
  if (!text.starts_with(prefix) || !text.ends_with(suffix)) return std::nullopt;
  std::string_view middle = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  if (middle.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : middle) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Leading zeros keep the value small; any real excess is caught at once.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  auto seq = static_cast<uint32_t>(value);
  // The loop accepts any number of leading zeros. With prefix "S/" and width 4, "S/7" gives 7,
  // which format writes as "S/0007", so the text is refused.
  if (format(seq) != text) return std::nullopt;
  return seq;
}

json::Json encode(const Numbering& n) {
  json::Json o = json::Json::object();
  o["method"] = json::write(n.method);
  o["prefix"] = n.prefix;
  o["suffix"] = n.suffix;
  o["width"] = n.width;
  o["start"] = n.start;
  o["restart_each_fy"] = n.restart_each_fy;
  return o;
}

json::Result<Numbering> decode(const json::Json& j, json::As<Numbering>) {
  QV_TRY(obj, json::Object::of(j, "struct Numbering"));
  QV_TRY(method, obj.req<NumberingMethod>("method"));
  QV_TRY(prefix, obj.req<std::string>("prefix"));
  QV_TRY(suffix, obj.req<std::string>("suffix"));
  QV_TRY(width, obj.req<uint8_t>("width"));
  QV_TRY(start, obj.req<uint32_t>("start"));
  QV_TRY(restart, obj.req<bool>("restart_each_fy"));
  return Numbering{method, std::move(prefix), std::move(suffix), width, start, restart};
}

json::Json encode(const VoucherType& t) {
  json::Json o = json::Json::object();
  o["id"] = json::write(t.id);
  o["name"] = t.name;
  o["base"] = json::write(t.base);
  o["numbering"] = encode(t.numbering);
  o["seeded"] = t.seeded;
  return o;
}

json::Result<VoucherType> decode(const json::Json& j, json::As<VoucherType>) {
  QV_TRY(obj, json::Object::of(j, "struct VoucherType"));
  QV_TRY(id, obj.req<VoucherTypeId>("id"));
  QV_TRY(name, obj.req<std::string>("name"));
  QV_TRY(base, obj.req<BaseKind>("base"));
  QV_TRY(numbering, obj.req<Numbering>("numbering"));
  QV_TRY(seeded, obj.req<bool>("seeded"));
  return VoucherType{id, std::move(name), base, std::move(numbering), seeded};
}

}  // namespace core::voucher
