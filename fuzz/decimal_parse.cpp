// core::Decimal::parse: the text of every amount, rate and quantity. An
// accepted text gives a value whose own text reads back identically (value and
// scale), and the checked arithmetic on two such values never fails other than
// by returning nothing.
#include "core/decimal.hpp"
#include "fuzz_check.hpp"

using core::Decimal;

namespace {

void check_text(const Decimal& d) {
  std::string s = d.to_string();
  auto back = Decimal::parse(s);
  if (!back) fuzz::fail("to_string does not parse back:", s);
  fuzz::check(back->identical(d), "to_string parses back as another value:", s);
  fuzz::check(d.normalize() == d, "normalize changed the value:", s);
  if (auto i = d.to_i64()) fuzz::check(Decimal::from_i64(*i) == d, "to_i64 changed the value:", s);
  (void)d.to_double();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  // The whole input as one decimal.
  auto whole = Decimal::parse(input);
  if (whole) {
    check_text(*whole);
  } else {
    fuzz::check(!whole.error().empty(), "a refusal without a reason");
  }

  // Two decimals separated by the first blank, and what arithmetic makes of them.
  auto cut = input.find(' ');
  if (cut == std::string_view::npos) return 0;
  auto a = Decimal::parse(input.substr(0, cut));
  auto b = Decimal::parse(input.substr(cut + 1));
  if (!a || !b) return 0;
  for (auto r : {a->checked_add(*b), a->checked_sub(*b), a->checked_mul(*b), a->checked_div(*b)})
    if (r) check_text(*r);
  if (auto sum = a->checked_add(*b)) {
    if (auto back = sum->checked_sub(*b); back && sum->scale() == std::max(a->scale(), b->scale()))
      fuzz::check(*back == *a, "a + b - b is not a");
  }
  fuzz::check((*a <=> *b) == 0 ? *a == *b : !(*a == *b), "ordering and equality disagree");
  for (uint32_t dp : {0u, 2u, 4u, b->scale()}) {
    for (auto mode : {core::Rounding::HalfAwayFromZero, core::Rounding::HalfEven, core::Rounding::TowardZero}) {
      Decimal r = a->round_dp(dp, mode);
      check_text(r);
      fuzz::check(r.scale() <= dp || r.scale() == a->scale(), "round_dp kept too many places");
    }
  }
  check_text(a->trunc());
  check_text(a->abs());
  check_text(-*a);
  if (auto w = a->with_scale(b->scale() % 29)) fuzz::check(*w == *a, "with_scale changed the value");
  return 0;
}
