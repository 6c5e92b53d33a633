/*
 * Does decimal arithmetic on numbers held as a sign, a magnitude of at most 96 bits and a count of
 * decimal places (the scale). Adding, multiplying, dividing, rounding, rescaling, normalising and
 * comparing first try a fast path on magnitudes below 2^64 and otherwise hand over to
 * DecimalGeneral, which must give the same answer. General sums and products are built in a
 * 256-bit Wide and brought back by fit, which gives up trailing places when the value is too long.
 * Results that cannot be held come back as nothing, except in exact_add and exact_sub, which end
 * the process.
 */
#include "core/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace core {

namespace {

using U128 = unsigned __int128;

// Each entry is ten times the one before, so the index is the exponent.
constexpr std::array<U128, 39> make_pow10() {
  std::array<U128, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
// 10^0 .. 10^38 (10^38 is the largest power of ten below 2^128).
constexpr std::array<U128, 39> kPow10 = make_pow10();

// The fast paths below work in 64-bit or 128-bit machine arithmetic on
// mantissas below 2^64 (every amount of the books), where the general steps
// would widen to 256 bits; each gives exactly what the general steps give,
// and leaves any other case to them.
constexpr U128 kBelow64 = static_cast<U128>(1) << 64;
// This is 79228162514264337593543950335, a number of 29 digits; not every 29-digit number fits.
constexpr U128 kMax96 = (static_cast<U128>(1) << 96) - 1;
// Drops the upper half, so callers pass only values known to be below 2^64. Powers of ten qualify
// up to 10^19, which is why the fast paths limit scale differences to 19.
uint64_t low64(U128 v) { return static_cast<uint64_t>(v); }

// An unsigned 256-bit integer in four 64-bit limbs, least significant first.
// It holds the intermediate results that do not fit 128 bits: the product of two
// 96-bit mantissas (192 bits) and a mantissa raised by up to 28 places (190 bits)
// plus another one. Nothing here ever needs more than 192 bits, so the top limb
// is headroom and no operation checks for overflow past 256 bits.
struct Wide {
  std::array<uint64_t, 4> w{};

  static Wide of(U128 v) {
    Wide r;
    r.w[0] = static_cast<uint64_t>(v);
    r.w[1] = static_cast<uint64_t>(v >> 64);
    return r;
  }

  // The two top limbs and the upper half of limb 1 must be zero, leaving 64 + 32 bits.
  bool fits96() const { return w[3] == 0 && w[2] == 0 && (w[1] >> 32) == 0; }
  // Ignores the two upper limbs, so it is meant for use after fits96() has returned true.
  U128 low128() const { return (static_cast<U128>(w[1]) << 64) | w[0]; }

  void mul_small(uint64_t m) {
    U128 carry = 0;
    for (auto& limb : w) {
      // Cannot wrap: the largest limb times the largest factor, plus a 64-bit carry, is still
      // below 2^128.
      U128 t = static_cast<U128>(limb) * m + carry;
      limb = static_cast<uint64_t>(t);
      carry = t >> 64;
    }
  }

  void mul_pow10(uint32_t k) {
    while (k > 0) {
      // 10^19 is the largest power of ten that fits 64 bits, so raising by 28 places takes two
      // steps, 19 and then 9.
      uint32_t step = std::min<uint32_t>(k, 19);
      mul_small(static_cast<uint64_t>(kPow10[step]));
      k -= step;
    }
  }

  // Divides in place by d (non-zero) and returns the remainder.
  uint64_t divmod_small(uint64_t d) {
    U128 rem = 0;
    // Long division from the top limb down. The remainder stays below d, so each partial quotient
    // fits one limb.
    for (int i = 3; i >= 0; --i) {
      U128 cur = (rem << 64) | w[static_cast<std::size_t>(i)];
      w[static_cast<std::size_t>(i)] = static_cast<uint64_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<uint64_t>(rem);
  }

  void add(const Wide& o) {
    U128 carry = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      U128 t = static_cast<U128>(w[i]) + o.w[i] + carry;
      w[i] = static_cast<uint64_t>(t);
      carry = t >> 64;
    }
  }

  // this -= o; requires *this >= o.
  void sub(const Wide& o) {
    uint64_t borrow = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      uint64_t a = w[i], b = o.w[i];
      uint64_t d = a - b - borrow;
      // A borrow is also needed when the limbs are equal and one was already owed by the limb
      // below.
      borrow = (a < b || (a == b && borrow)) ? 1 : 0;
      w[i] = d;
    }
  }

  friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
    // The highest limb that differs decides, so the walk starts at the top.
    for (int i = 3; i >= 0; --i) {
      auto k = static_cast<std::size_t>(i);
      if (a.w[k] != b.w[k]) return a.w[k] <=> b.w[k];
    }
    return std::strong_ordering::equal;
  }
  friend bool operator==(const Wide&, const Wide&) = default;
};

// The full product of two mantissas of at most 96 bits.
Wide mul_wide(U128 a, U128 b) {
  // Multiplies by 64-bit halves: the low product stands as it is, the two cross products count
  // 2^64 times, and the high product counts 2^128 times.
  uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
  uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
  Wide r = Wide::of(static_cast<U128>(a0) * b0);
  Wide mid = Wide::of(static_cast<U128>(a0) * b1);
  Wide mid2 = Wide::of(static_cast<U128>(a1) * b0);
  mid.add(mid2);
  // shift mid left by 64 bits
  mid.w[3] = mid.w[2];
  // The limbs move from the top down so that each is read before it is overwritten.
  mid.w[2] = mid.w[1];
  mid.w[1] = mid.w[0];
  mid.w[0] = 0;
  r.add(mid);
  Wide high = Wide::of(static_cast<U128>(a1) * b1);
  // Moves the high product up by two limbs, which is a shift by 128 bits.
  high.w[3] = high.w[1];
  high.w[2] = high.w[0];
  high.w[1] = 0;
  high.w[0] = 0;
  r.add(high);
  return r;
}

// Digits come out lowest first and are then reversed. Zero needs its own answer, as the loop would
// leave an empty string.
std::string u128_digits(U128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

}  // namespace

// Does no range check, so callers must already know that the magnitude and scale are valid. It
// clears the sign of a zero, so a result that rounds to zero is not negative.
Decimal Decimal::make(bool negative, Mantissa magnitude, uint32_t scale) {
  Decimal d;
  d.mantissa_ = magnitude;
  d.scale_ = scale;
  d.negative_ = negative && magnitude != 0;
  return d;
}

// Fits an exact value (sign, wide magnitude, scale possibly above 28) into a
// Decimal, giving up as few trailing places as needed, rounding half away from
// zero. Truncating division composes exactly, so each attempt rounds the
// original value (no double rounding). Nothing when even scale 0 does not fit.
static std::optional<Decimal> fit(bool negative, Wide v, uint32_t scale) {
  uint64_t dropped = 0;  // the most significant digit given up so far
  for (;;) {
    if (scale <= Decimal::kMaxScale) {
      Wide candidate = v;
      // The last digit given up alone decides the rounding. With 149 at scale 30, the digits 9 and
      // then 4 are dropped, leaving 1 at scale 28; rounding at each step would have made 15 and
      // then 2.
      if (dropped >= 5) candidate.add(Wide::of(1));
      // Tested after the rounding, because adding one can push a value past 96 bits.
      if (candidate.fits96()) return Decimal::from_parts(negative, candidate.low128(), scale);
    }
    if (scale == 0) return std::nullopt;
    // Divides v and not the rounded candidate, so the next attempt starts from unrounded digits.
    dropped = v.divmod_small(10);
    --scale;
  }
}

Decimal::Decimal(int64_t mantissa, uint32_t scale) {
  // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude 2^63 does not fit
  // int64_t.
  uint64_t mag = mantissa < 0 ? 0 - static_cast<uint64_t>(mantissa) : static_cast<uint64_t>(mantissa);
  mantissa_ = mag;
  scale_ = std::min(scale, kMaxScale);
  negative_ = mantissa < 0;
}

Decimal Decimal::from_i64(int64_t n) { return Decimal(n, 0); }

// The checked way in for parts from outside: values out of range give nothing and are not clamped.
std::optional<Decimal> Decimal::from_parts(bool negative, Mantissa magnitude, uint32_t scale) {
  if (magnitude > kMaxMantissa || scale > kMaxScale) return std::nullopt;
  return make(negative, magnitude, scale);
}

// Accepts an optional sign, digits with at most one point, and an optional exponent; spaces are
// refused. It gathers the digits as text, works out the scale, and builds the magnitude only once
// the length is known to fit.
std::expected<Decimal, std::string> Decimal::parse(std::string_view t) {
  auto invalid = [] { return std::unexpected(std::string("invalid decimal")); };
  std::size_t i = 0;
  const std::size_t n = t.size();
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';

  std::string digits;  // significant digits, leading zeros dropped
  int64_t frac = 0;    // digits after the point
  bool point = false, any = false;
  for (; i < n; ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (point) ++frac;
      // Zeros after the point still count as places: 0.05 leaves the digits 5 with two places.
      if (!(digits.empty() && c == '0')) digits.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Refuses a lone sign or point, while .5 and 5. both pass.
  if (!any) return invalid();

  int64_t exp = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    bool exp_digits = false;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
      exp_digits = true;
      // Saturate: any exponent this large is out of range (or a zero) anyway.
      if (exp < 1'000'000) exp = exp * 10 + (t[i] - '0');
    }
    if (!exp_digits) return invalid();
    if (exp_negative) exp = -exp;
  }
  // Whatever stopped the scan early, such as a second point or a trailing space, is caught here.
  if (i != n) return invalid();

  // For 1.5e3 the digits are 15 and the scale is 1 - 3 = -2, so two zeros are added below, giving
  // 1500 at scale 0.
  int64_t scale = frac - exp;
  // A zero keeps its written places up to the limit, so 0.00 has scale 2, and loses its minus
  // sign.
  if (digits.empty()) return make(false, 0, static_cast<uint32_t>(std::clamp<int64_t>(scale, 0, kMaxScale)));

  if (scale < 0) {
    // Tested before the zeros are added, so a huge exponent does not build a huge string.
    if (static_cast<int64_t>(digits.size()) - scale > 29) return std::unexpected(std::string("decimal out of range"));
    digits.append(static_cast<std::size_t>(-scale), '0');
    scale = 0;
  }
  // Only zeros may go, as dropping them keeps the value exact. The first digit is not zero, so the
  // string cannot run empty.
  while (scale > static_cast<int64_t>(kMaxScale) && digits.back() == '0') {
    digits.pop_back();
    --scale;
  }
  if (scale > static_cast<int64_t>(kMaxScale))
    return std::unexpected(std::string("decimal has more than 28 decimal places"));
  // At most 29 digits remain, so the magnitude cannot wrap 128 bits before it is compared with the
  // limit.
  if (digits.size() > 29) return std::unexpected(std::string("decimal out of range"));
  Mantissa m = 0;
  for (char c : digits) m = m * 10 + static_cast<Mantissa>(c - '0');
  if (m > kMaxMantissa) return std::unexpected(std::string("decimal out of range"));
  return make(negative, m, static_cast<uint32_t>(scale));
}

Decimal Decimal::abs() const { return make(false, mantissa_, scale_); }

Decimal Decimal::operator-() const { return make(!negative_, mantissa_, scale_); }

// The result takes the larger of the two scales: 1.5 + 2.25 becomes 150 + 225 at scale 2, or 3.75.
// When that does not fit 96 bits, the general path rounds to fewer places before giving up.
std::optional<Decimal> Decimal::checked_add(const Decimal& o) const {
  uint32_t s = std::max(scale_, o.scale_);
  if (mantissa_ < kBelow64 && o.mantissa_ < kBelow64 && s - scale_ <= 19 && s - o.scale_ <= 19) {
    // Each side below 2^64 × 10^19 < 2^128, the sum of two below 2^127 each
    // cannot wrap: a sum at or above 2^127 is out of the 96 bits anyway.
    const U128 a = static_cast<U128>(low64(mantissa_)) * low64(kPow10[s - scale_]);
    const U128 b = static_cast<U128>(low64(o.mantissa_)) * low64(kPow10[s - o.scale_]);
    const bool na = is_negative(), nb = o.is_negative();
    constexpr U128 kHalf = static_cast<U128>(1) << 127;
    if (na == nb) {
      if (a < kHalf && b < kHalf && a + b <= kMax96) return make(na, a + b, s);
    } else {
      // Opposite signs subtract the smaller magnitude from the larger and take the sign of the
      // larger; equal ones give a zero that keeps the common scale.
      if (a == b) return make(false, 0, s);
      if (a > b && a - b <= kMax96) return make(na, a - b, s);
      if (b > a && b - a <= kMax96) return make(nb, b - a, s);
    }
  }
  return DecimalGeneral::add(*this, o);
}

std::optional<Decimal> DecimalGeneral::add(const Decimal& x, const Decimal& o) {
  uint32_t s = std::max(x.scale_, o.scale_);
  Wide a = Wide::of(x.mantissa_);
  // Both sides are brought to the same scale before adding or comparing; only one of them is
  // really multiplied.
  a.mul_pow10(s - x.scale_);
  Wide b = Wide::of(o.mantissa_);
  b.mul_pow10(s - o.scale_);
  bool na = x.is_negative(), nb = o.is_negative();
  if (na == nb) {
    a.add(b);
    return fit(na, a, s);
  }
  auto c = a <=> b;
  if (c == 0) return Decimal::make(false, 0, s);
  if (c > 0) {
    a.sub(b);
    return fit(na, a, s);
  }
  b.sub(a);
  return fit(nb, b, s);
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& o) const { return checked_add(-o); }

std::optional<Decimal> Decimal::checked_mul(const Decimal& o) const {
  // With the scales adding up to no more than 28, no place has to be dropped, so the product is
  // exact or left to the general path.
  if (mantissa_ < kBelow64 && o.mantissa_ < kBelow64 && scale_ + o.scale_ <= kMaxScale) {
    const U128 p = static_cast<U128>(low64(mantissa_)) * low64(o.mantissa_);
    if (p <= kMax96) return make(is_negative() != o.is_negative(), p, scale_ + o.scale_);
  }
  return DecimalGeneral::mul(*this, o);
}

std::optional<Decimal> DecimalGeneral::mul(const Decimal& x, const Decimal& o) {
  // The scales can add up to 56 here; fit brings that down to 28 or fewer with one rounding.
  return fit(x.is_negative() != o.is_negative(), mul_wide(x.mantissa_, o.mantissa_), x.scale_ + o.scale_);
}

// Gives nothing for a zero divisor. The loop tries the dividend with up to four more zeros until
// the division leaves no remainder: 1 / 8 succeeds at 1000 / 8 = 125 with three places, or 0.125.
std::optional<Decimal> Decimal::checked_div(const Decimal& o) const {
  if (o.is_zero()) return std::nullopt;
  if (is_zero()) return Decimal();
  const bool negative = is_negative() != o.is_negative();

  // A quotient that ends within a few places more than the dividend's,
  // of at most 28 digits, is what the digits below give: the exact value,
  // normalised.
  if (mantissa_ < kBelow64 && o.mantissa_ < kBelow64) {
    const uint64_t d = low64(o.mantissa_);
    for (uint32_t k = 0; k <= 4; ++k) {
      const U128 n = static_cast<U128>(low64(mantissa_)) * low64(kPow10[k]);
      const U128 q = n < kBelow64 ? low64(n) / d : n / d;
      const bool whole = n < kBelow64 ? low64(n) % d == 0 : n % d == 0;
      if (!whole) continue;
      // The value is q × 10^-(scale_ + k - o.scale_).
      const int64_t places = static_cast<int64_t>(scale_) + k - static_cast<int64_t>(o.scale_);
      // Longer quotients may have to lose digits, so the general path takes them.
      if (q >= kPow10[28]) break;
      if (places >= 0) {
        if (places > static_cast<int64_t>(kMaxScale)) break;
        return make(negative, q, static_cast<uint32_t>(places)).normalize();
      }
      // Negative places mean that zeros must be added: 6 / 0.02 has q = 3 and places = -2, giving
      // 300. The first test keeps the index of the second from going below zero.
      if (-places > 28 || q >= kPow10[28 + places]) break;
      return make(negative, q * kPow10[static_cast<std::size_t>(-places)], 0);
    }
  }
  return DecimalGeneral::div(*this, o);
}

std::optional<Decimal> DecimalGeneral::div(const Decimal& x, const Decimal& o) {
  if (o.is_zero()) return std::nullopt;
  if (x.is_zero()) return Decimal();
  const bool negative = x.is_negative() != o.is_negative();
  const Decimal::Mantissa mantissa_ = x.mantissa_;
  const uint32_t scale_ = x.scale_;
  constexpr Decimal::Mantissa kMaxMantissa = Decimal::kMaxMantissa;
  const auto make = [](bool n, Decimal::Mantissa m, uint32_t sc) { return Decimal::make(n, m, sc); };

  // The digits of mantissa_ / o.mantissa_: its integral digits, then as many
  // fractional digits as any result could use (the remainder stays below 2^96,
  // so ten times it fits 128 bits).
  const Decimal::Mantissa d = o.mantissa_;
  Decimal::Mantissa r = mantissa_ % d;
  Decimal::Mantissa q0 = mantissa_ / d;
  // A quotient below one starts with no digits instead of a 0, so that int_len counts real
  // integral digits only.
  std::string digits = q0 == 0 ? std::string() : u128_digits(q0);
  const int64_t int_len = static_cast<int64_t>(digits.size());
  // Sixty fractional digits suffice: the divisor is below 2^96, so the first non-zero digit comes
  // within 29 of them, and 28 kept digits plus one for rounding still fit.
  while (r != 0 && static_cast<int64_t>(digits.size()) < int_len + 60) {
    r *= 10;
    digits.push_back(static_cast<char>('0' + static_cast<int>(r / d)));
    r %= d;
  }
  auto digit = [&](int64_t idx) -> unsigned {
    // Positions outside the string read as zero, which is right for a division that ended early.
    if (idx < 0 || idx >= static_cast<int64_t>(digits.size())) return 0;
    return static_cast<unsigned>(digits[static_cast<std::size_t>(idx)] - '0');
  };

  // Digit idx stands at 10^(point - 1 - idx) in the quotient.
  const int64_t point = int_len + static_cast<int64_t>(o.scale_) - static_cast<int64_t>(scale_);
  const int64_t first = static_cast<int64_t>(digits.find_first_not_of('0'));
  // Keep 28 significant digits, at most 28 places, and every integral digit.
  int64_t last = std::min(point + 27, first + 27);
  // Integral digits cannot be given up, even past 28 of them. This also keeps the scale from
  // falling below zero.
  last = std::max(last, point - 1);
  const auto scale = static_cast<uint32_t>(last - point + 1);

  Decimal::Mantissa m = 0;
  for (int64_t idx = 0; idx <= last; ++idx) {
    m = m * 10 + digit(idx);
    // Tested at each digit, so that m cannot wrap 128 bits.
    if (m > kMaxMantissa) return std::nullopt;
  }
  if (digit(last + 1) >= 5) ++m;
  // Tested again because rounding up may have passed the limit.
  if (m > kMaxMantissa) return std::nullopt;
  return normalize(make(negative, m, scale));
}

// A value that already has dp places or fewer comes back unchanged; it is not padded with zeros.
Decimal Decimal::round_dp(uint32_t dp, Rounding mode) const {
  if (scale_ <= dp) return *this;
  if (mantissa_ < kBelow64 && scale_ - dp <= 19) {
    const uint64_t p = low64(kPow10[scale_ - dp]);
    const uint64_t m = low64(mantissa_);
    uint64_t q = m / p;
    const uint64_t r = m % p;
    // r < p <= 10^19, so twice r fits 128 bits.
    const U128 r2 = static_cast<U128>(r) * 2;
    bool up = false;
    switch (mode) {
      case Rounding::HalfAwayFromZero:
        // Works on the magnitude, so 2.5 becomes 3 and -2.5 becomes -3.
        up = r2 >= p;
        break;
      case Rounding::HalfEven:
        // On an exact half, only an odd q moves up: 2.5 stays at 2 and 3.5 becomes 4.
        up = r2 > p || (r2 == p && (q & 1) != 0);
        break;
      case Rounding::TowardZero:
        break;
    }
    if (up) ++q;
    return make(negative_, q, dp);
  }
  return DecimalGeneral::round_dp(*this, dp, mode);
}

Decimal DecimalGeneral::round_dp(const Decimal& x, uint32_t dp, Rounding mode) {
  if (x.scale_ <= dp) return x;
  using Mantissa = Decimal::Mantissa;
  const Mantissa mantissa_ = x.mantissa_;
  const uint32_t scale_ = x.scale_;
  const bool negative_ = x.negative_;
  const auto make = [](bool n, Mantissa m, uint32_t sc) { return Decimal::make(n, m, sc); };
  const Mantissa p = kPow10[scale_ - dp];
  Mantissa q = mantissa_ / p;
  const Mantissa r = mantissa_ % p;
  bool up = false;
  switch (mode) {
    case Rounding::HalfAwayFromZero:
      // p is at most 10^28, so doubling the remainder stays well within 128 bits.
      up = r * 2 >= p;
      break;
    case Rounding::HalfEven:
      up = r * 2 > p || (r * 2 == p && (q & 1) != 0);
      break;
    case Rounding::TowardZero:
      break;
  }
  if (up) ++q;  // q <= kMaxMantissa / 10, so q + 1 always fits
  return make(negative_, q, dp);
}

// Cuts the fraction off toward zero, so -1.9 gives -1.
Decimal Decimal::trunc() const { return make(negative_, mantissa_ / kPow10[scale_], 0); }

// Removes trailing zeros after the point only: 1.500 becomes 1.5, while 100 at scale 0 stays as it
// is.
Decimal Decimal::normalize() const {
  Mantissa m = mantissa_;
  uint32_t s = scale_;
  if (m == 0) return Decimal();
  if (m < kBelow64) {
    uint64_t small = low64(m);
    while (s > 0 && small % 10 == 0) {
      small /= 10;
      --s;
    }
    return make(negative_, small, s);
  }
  return DecimalGeneral::normalize(*this);
}

Decimal DecimalGeneral::normalize(const Decimal& x) {
  Decimal::Mantissa m = x.mantissa_;
  uint32_t s = x.scale_;
  const bool negative_ = x.negative_;
  const auto make = [](bool n, Decimal::Mantissa mm, uint32_t sc) { return Decimal::make(n, mm, sc); };
  if (m == 0) return Decimal();
  while (s > 0 && m % 10 == 0) {
    m /= 10;
    --s;
  }
  return make(negative_, m, s);
}

// Changes the scale only when the value stays exact: 2.50 can go to one place, 2.55 cannot and
// gives nothing. Widening gives nothing when the longer magnitude passes 96 bits.
std::optional<Decimal> Decimal::with_scale(uint32_t scale) const {
  if (scale > kMaxScale) return std::nullopt;
  if (scale >= scale_ && mantissa_ < kBelow64 && scale - scale_ <= 19) {
    const U128 w = static_cast<U128>(low64(mantissa_)) * low64(kPow10[scale - scale_]);
    if (w > kMax96) return std::nullopt;
    return make(negative_, w, scale);
  }
  return DecimalGeneral::with_scale(*this, scale);
}

std::optional<Decimal> DecimalGeneral::with_scale(const Decimal& x, uint32_t scale) {
  using Mantissa = Decimal::Mantissa;
  const Mantissa mantissa_ = x.mantissa_;
  const uint32_t scale_ = x.scale_;
  const bool negative_ = x.negative_;
  const auto make = [](bool n, Mantissa m, uint32_t sc) { return Decimal::make(n, m, sc); };
  if (scale > Decimal::kMaxScale) return std::nullopt;
  if (scale >= scale_) {
    Wide w = Wide::of(mantissa_);
    w.mul_pow10(scale - scale_);
    if (!w.fits96()) return std::nullopt;
    return make(negative_, w.low128(), scale);
  }
  const Mantissa p = kPow10[scale_ - scale];
  if (mantissa_ % p != 0) return std::nullopt;
  return make(negative_, mantissa_ / p, scale);
}

std::optional<int64_t> Decimal::to_i64() const {
  const Mantissa p = kPow10[scale_];
  // A fraction other than zero gives nothing, while 5.00 converts to 5.
  if (mantissa_ % p != 0) return std::nullopt;
  const Mantissa q = mantissa_ / p;
  constexpr Mantissa kMaxPos = static_cast<Mantissa>(INT64_MAX);
  if (is_negative()) {
    if (q > kMaxPos + 1) return std::nullopt;
    // The magnitude 2^63 has no positive int64_t to negate, so the lowest value is returned
    // directly.
    if (q == kMaxPos + 1) return INT64_MIN;
    return -static_cast<int64_t>(q);
  }
  if (q > kMaxPos) return std::nullopt;
  return static_cast<int64_t>(q);
}

double Decimal::to_double() const {
  // from_chars rounds correctly and ignores the locale.
  const std::string s = to_string();
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::string Decimal::to_string() const {
  std::string digits = u128_digits(mantissa_);
  // Pads so that a digit stands before the point: 5 at scale 2 becomes 005 and then 0.05. The sign
  // is added last, so it does not disturb the count.
  if (digits.size() < scale_ + 1) digits.insert(0, scale_ + 1 - digits.size(), '0');
  if (scale_ > 0) digits.insert(digits.size() - scale_, 1, '.');
  if (is_negative()) digits.insert(0, 1, '-');
  return digits;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  auto sign = [](const Decimal& d) { return d.is_negative() ? -1 : d.is_zero() ? 0 : 1; };
  const int sa = sign(a), sb = sign(b);
  // Different signs settle the order without any scaling.
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::strong_ordering::equal;
  const uint32_t s = std::max(a.scale_, b.scale_);
  if (a.mantissa_ < kBelow64 && b.mantissa_ < kBelow64 && s - a.scale_ <= 19 && s - b.scale_ <= 19) {
    const U128 wa = static_cast<U128>(low64(a.mantissa_)) * low64(kPow10[s - a.scale_]);
    const U128 wb = static_cast<U128>(low64(b.mantissa_)) * low64(kPow10[s - b.scale_]);
    // Among negative numbers the larger magnitude is the smaller value, so the sides are swapped.
    return sa > 0 ? wa <=> wb : wb <=> wa;
  }
  return DecimalGeneral::compare(a, b);
}

std::strong_ordering DecimalGeneral::compare(const Decimal& a, const Decimal& b) {
  auto sign = [](const Decimal& d) { return d.is_negative() ? -1 : d.is_zero() ? 0 : 1; };
  const int sa = sign(a), sb = sign(b);
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::strong_ordering::equal;
  const uint32_t s = std::max(a.scale_, b.scale_);
  Wide wa = Wide::of(a.mantissa_);
  wa.mul_pow10(s - a.scale_);
  Wide wb = Wide::of(b.mantissa_);
  wb.mul_pow10(s - b.scale_);
  return sa > 0 ? wa <=> wb : wb <=> wa;
}

// Equality is by value, so 1.5 equals 1.50 although their texts differ.
bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

std::ostream& operator<<(std::ostream& os, const Decimal& d) { return os << d.to_string(); }

namespace {
// Ends the process with a message on stderr, so a caller of the functions below has no failure to
// handle.
[[noreturn]] void out_of_range() {
  std::fputs("amount out of range\n", stderr);
  std::abort();
}
}  // namespace

// Aborts only when the sum does not fit even with no places left. A sum that fits with fewer
// places comes back rounded, as from checked_add.
Decimal exact_add(const Decimal& a, const Decimal& b) {
  if (auto sum = a.checked_add(b)) return *sum;
  out_of_range();
}

Decimal exact_sub(const Decimal& a, const Decimal& b) {
  if (auto difference = a.checked_sub(b)) return *difference;
  out_of_range();
}

}  // namespace core
