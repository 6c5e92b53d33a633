#include "core/money.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "core/expected.hpp"

namespace core::money {

namespace {

constexpr std::array<std::string_view, 2> kVariantNames = {"SubPaise", "Overflow"};

constexpr std::array<std::string_view, 20> kUnits = {
    "",    "One",    "Two",    "Three",    "Four",     "Five",    "Six",     "Seven",     "Eight",    "Nine",
    "Ten", "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
constexpr std::array<std::string_view, 10> kTens = {"",      "",      "Twenty",  "Thirty", "Forty",
                                                    "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

using U128 = unsigned __int128;

// The words of k, 0 to 99 (empty for 0).
std::string below_hundred(unsigned k) {
  if (k < 20) return std::string(kUnits[k]);
  std::string s(kTens[k / 10]);
  if (k % 10 != 0) {
    s += ' ';
    s += kUnits[k % 10];
  }
  return s;
}

// The words of n in the Indian system. The crore count is itself read by this
// procedure, so any rupee count of a Decimal has words (10^14 is One Crore Crore).
std::string words(U128 n) {
  if (n == 0) return "Zero";
  std::vector<std::string> pieces;
  if (n >= 10'000'000) {
    pieces.push_back(words(n / 10'000'000) + " Crore");
    n %= 10'000'000;
  }
  if (n >= 100'000) {
    pieces.push_back(below_hundred(static_cast<unsigned>(n / 100'000)) + " Lakh");
    n %= 100'000;
  }
  if (n >= 1'000) {
    pieces.push_back(below_hundred(static_cast<unsigned>(n / 1'000)) + " Thousand");
    n %= 1'000;
  }
  if (n != 0) {
    const auto k = static_cast<unsigned>(n);
    if (k < 100) {
      pieces.push_back(below_hundred(k));
    } else if (k % 100 != 0) {
      pieces.push_back(std::string(kUnits[k / 100]) + " Hundred " + below_hundred(k % 100));
    } else {
      pieces.push_back(std::string(kUnits[k / 100]) + " Hundred");
    }
  }
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// The integer digits and the two decimals of |amount| rounded to the paisa, and
// whether the rounded amount is negative (not zero).
struct Paisa {
  std::string integer;
  std::string decimals;
  bool negative = false;
};

Paisa split_rounded(const Decimal& amount) {
  const Decimal r = round_paise(amount);
  // Built from the text rather than by rescaling, which could not fit at the
  // 96-bit edge.
  const std::string s = r.abs().to_string();
  Paisa p;
  p.negative = r.is_negative();
  const auto dot = s.find('.');
  p.integer = s.substr(0, dot);
  p.decimals = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  p.decimals.resize(2, '0');
  return p;
}

}  // namespace

const Decimal& MoneyError::amount() const {
  return std::visit([](const auto& e) -> const Decimal& { return e.amount; }, v_);
}

std::string MoneyError::text() const {
  if (is_sub_paise()) return amount().to_string() + " has more than 2 decimal places";
  return amount().to_string() + " is out of range";
}

json::Json encode(const MoneyError& e) {
  json::Json j = json::Json::object();
  j[std::string(kVariantNames[e.variant().index()])] = json::write(e.amount());
  return j;
}

json::Result<MoneyError> decode(const json::Json& j, json::As<MoneyError>) {
  if (j.is_string()) {
    // A bare name is the form of a variant without data; both carry the amount.
    const auto& name = j.get_ref<const std::string&>();
    if (name == kVariantNames[0] || name == kVariantNames[1])
      return json::fail("invalid type: unit variant, expected newtype variant `" + name + "`");
    return json::fail(json::unknown_variant_message(name, kVariantNames));
  }
  if (!j.is_object()) return json::fail("invalid type: " + json::describe(j) + ", expected enum MoneyError");
  if (j.size() != 1)
    return json::fail("invalid length: map of " + std::to_string(j.size()) +
                      " keys, expected enum MoneyError as a map of one key");
  // (Iterate the object itself: a structured binding to *j.items().begin()
  // would refer into a temporary that is gone at the end of the statement.)
  const auto first = j.begin();
  const std::string& name = first.key();
  const json::Json& value = first.value();
  if (name == kVariantNames[0]) {
    QV_TRY(amount, json::read<Decimal>(value));
    return MoneyError::sub_paise(amount);
  }
  if (name == kVariantNames[1]) {
    QV_TRY(amount, json::read<Decimal>(value));
    return MoneyError::overflow(amount);
  }
  return json::fail(json::unknown_variant_message(name, kVariantNames));
}

std::expected<int64_t, MoneyError> to_paise(const Decimal& amount) {
  // At most two places and a small magnitude (every amount of the books):
  // the paise are the mantissa scaled up, as the steps below give them.
  if (amount.scale() <= 2 && amount.mantissa() <= static_cast<U128>(INT64_MAX / 100)) {
    const auto paise = static_cast<int64_t>(amount.mantissa()) * (amount.scale() == 2   ? 1
                                                                  : amount.scale() == 1 ? 10
                                                                                        : 100);
    return amount.is_negative() ? -paise : paise;
  }
  if (amount.normalize().scale() > 2) return std::unexpected(MoneyError::sub_paise(amount));
  // A product of at most two places by 100 is exact whenever it fits at all.
  const auto product = amount.checked_mul(Decimal(100, 0));
  if (!product) return std::unexpected(MoneyError::overflow(amount));
  const auto paise = product->to_i64();
  if (!paise) return std::unexpected(MoneyError::overflow(amount));
  return *paise;
}

Decimal from_paise(int64_t paise) { return Decimal(paise, 2); }

Decimal round_paise(const Decimal& amount) { return amount.round_dp(2, Rounding::HalfAwayFromZero); }

std::string fmt_inr(const Decimal& amount) {
  const Paisa p = split_rounded(amount);
  std::string out;
  if (p.negative) out += '-';
  const std::size_t n = p.integer.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t rest = n - i;  // digits from this one to the end
    if (i > 0 && (rest == 3 || (rest % 2 == 1 && rest >= 5))) out += ',';
    out += p.integer[i];
  }
  out += '.';
  out += p.decimals;
  return out;
}

std::string fmt_inr_paise(int64_t paise) {
  // Unsigned, so that the most negative count has a magnitude too.
  const uint64_t magnitude = paise < 0 ? 0 - static_cast<uint64_t>(paise) : static_cast<uint64_t>(paise);
  char digits[20];
  std::size_t n = 0;
  for (uint64_t rupees = magnitude / 100; n == 0 || rupees != 0; rupees /= 10)
    digits[n++] = static_cast<char>('0' + rupees % 10);  // lowest first
  std::string out;
  out.reserve(n + n / 2 + 4);
  if (paise < 0) out += '-';
  for (std::size_t i = n; i-- > 0;) {
    out += digits[i];
    // A comma after this digit when the digits left are 3 or an odd 5, 7, ...
    if (i == 3 || (i >= 5 && i % 2 == 1)) out += ',';
  }
  out += '.';
  out += static_cast<char>('0' + magnitude % 100 / 10);
  out += static_cast<char>('0' + magnitude % 10);
  return out;
}

std::string amount_in_words(const Decimal& amount) {
  const Decimal r = round_paise(amount).abs();
  const U128 rupees = r.trunc().mantissa();
  // The fractional part of a value of at most 2 places, in paise.
  const U128 scale_pow = r.scale() == 2 ? 100 : r.scale() == 1 ? 10 : 1;
  const auto paise = static_cast<unsigned>((r.mantissa() % scale_pow) * (100 / scale_pow));
  if (paise != 0) return "Rupees " + words(rupees) + " and " + below_hundred(paise) + " Paise Only";
  return "Rupees " + words(rupees) + " Only";
}

}  // namespace core::money
