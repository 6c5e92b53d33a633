/*
 * Tests how voucher numbers are written and read back, and how numberings and voucher types pass
 * through JSON. The numbering tests check format alone, then that seq_of undoes it, then that
 * seq_of refuses text format would not write. The JSON tests fix the exact output, compare the
 * value read back with the one written, and try inputs that are each wrong in one way.
 */
#include "core/voucher_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace core::voucher {
namespace {

// The method, start and yearly restart keep their defaults, since neither format nor seq_of reads
// them.
Numbering numbering(std::string prefix, std::string suffix, uint8_t width) {
  Numbering n;
  n.prefix = std::move(prefix);
  n.suffix = std::move(suffix);
  n.width = width;
  return n;
}

// The rows cover fewer digits than the width, more digits than the width, and zero, which still
// gives one digit at width 0. Width 12 with the ten digits of 4294967295 adds two zeros.
TEST(VoucherNumbering, FormatPadsButNeverCuts) {
  struct Case {
    Numbering n;
    uint32_t seq;
    const char* text;
  } cases[] = {
      {numbering("S/", "", 4), 7, "S/0007"},
      {numbering("S/", "", 4), 12345, "S/12345"},
      {numbering("S/", "", 4), 0, "S/0000"},
      {numbering("", "", 0), 0, "0"},
      {numbering("", "", 1), 7, "7"},
      {numbering("PV-", "/26-27", 3), 42, "PV-042/26-27"},
      {numbering("", "X", 0), 4294967295u, "4294967295X"},
      {numbering("", "", 12), 4294967295u, "004294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.n.format(c.seq), c.text);
}

TEST(VoucherNumbering, SeqOfRoundTripsFormat) {
  // The last scheme has characters of several bytes in its prefix and suffix; seq_of cuts by
  // bytes, so they must come off whole.
  const Numbering schemes[] = {numbering("S/", "", 4), numbering("", "", 0), numbering("INV-", "/A", 6),
                               numbering("", "-b", 1), numbering("Ж", "€", 2)};
  // The values sit around the points where padding ends: at width 6, 999999 fills the width and
  // 1000000 goes past it. The last is the largest 32-bit number.
  const uint32_t seqs[] = {0, 1, 7, 99, 100, 12345, 999999, 1000000, 4294967295u};
  for (const auto& n : schemes)
    for (uint32_t s : seqs) {
      SCOPED_TRACE(n.format(s));
      EXPECT_EQ(n.seq_of(n.format(s)), s);
    }
}

// Widths 0 and 1 both refuse "07", because format writes 7 without padding for either. The value
// 4294967296 is one past the 32-bit range, and the long run of nines would overflow 64 bits too if
// the digit loop did not stop early.
TEST(VoucherNumbering, SeqOfRefusesWhatFormatWouldNotWrite) {
  struct Case {
    Numbering n;
    const char* text;
    std::optional<uint32_t> seq;
  } cases[] = {
      {numbering("S/", "", 4), "S/0007", 7u},
      {numbering("S/", "", 4), "S/7", std::nullopt},      // too little padding
      {numbering("S/", "", 4), "S/00007", std::nullopt},  // too much padding
      {numbering("S/", "", 4), "S/12345", 12345u},
      {numbering("", "", 0), "07", std::nullopt},
      {numbering("", "", 1), "07", std::nullopt},
      {numbering("", "", 0), "0", 0u},
      {numbering("S/", "/X", 2), "S//X", std::nullopt},  // nothing between prefix and suffix
      {numbering("S/", "/X", 2), "S/", std::nullopt},    // shorter than prefix and suffix
      {numbering("AB", "BA", 0), "ABA", std::nullopt},   // prefix and suffix overlap
      {numbering("S/", "", 0), "S/+7", std::nullopt},
      {numbering("S/", "", 0), "S/-7", std::nullopt},
      {numbering("S/", "", 0), "S/ 7", std::nullopt},
      {numbering("S/", "", 0), "S/7a", std::nullopt},
      {numbering("S/", "", 0), "s/7", std::nullopt},  // case matters
      {numbering("", "X", 0), "7x", std::nullopt},
      {numbering("", "", 0), "4294967295", 4294967295u},
      {numbering("", "", 0), "4294967296", std::nullopt},
      {numbering("", "", 0), "99999999999999999999999", std::nullopt},
      {numbering("", "", 12), "004294967295", 4294967295u},
      {numbering("", "", 12), "004294967296", std::nullopt},
      {numbering("", "", 0), "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing optionals keeps a sequence number of 0 apart from no number at all.
    EXPECT_EQ(c.n.seq_of(c.text), c.seq);
  }
}

// The expected text fixes the key order as well as the values. Several fields differ from their
// defaults, so that one lost in reading shows up in the final comparison.
TEST(VoucherTypeJson, WritesKeysInOrderAndReadsBack) {
  VoucherType t{VoucherTypeId{3}, "Sales", BaseKind::Sales, Numbering{NumberingMethod::Manual, "S/", "/26", 4, 1, true},
                true};
  const json::Json j = json::write(t);
  EXPECT_EQ(json::dump_compact(j),
            R"({"id":3,"name":"Sales","base":"Sales","numbering":{"method":"Manual","prefix":"S/","suffix":"/26",)"
            R"("width":4,"start":1,"restart_each_fy":true},"seeded":true})");
  auto back = json::read<VoucherType>(j);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, t);
}

TEST(VoucherTypeJson, ReaderRefusals) {
  const std::string good_numbering =
      R"({"method":"Auto","prefix":"","suffix":"","width":0,"start":1,"restart_each_fy":false})";
  // The unchanged text must be accepted first; otherwise the refusals below would prove nothing
  // about the one point each row alters.
  EXPECT_TRUE(json::read_text<Numbering>(good_numbering));
  struct Case {
    const char* text;
    const char* message;  // nullptr: any error
  } cases[] = {
      {R"({"method":"auto","prefix":"","suffix":"","width":0,"start":1,"restart_each_fy":false})", nullptr},
      {R"({"method":"Auto","prefix":"","suffix":"","width":256,"start":1,"restart_each_fy":false})", nullptr},
      {R"({"method":"Auto","prefix":"","suffix":"","width":0,"start":-1,"restart_each_fy":false})", nullptr},
      {R"({"method":"Auto","prefix":"","suffix":"","width":0,"start":1})", "missing field `restart_each_fy`"},
      {R"({"method":"Auto","method":"Auto","prefix":"","suffix":"","width":0,"start":1,"restart_each_fy":false})",
       "duplicate field `method`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = json::read_text<Numbering>(c.text);
    ASSERT_FALSE(r);
    if (c.message) {
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // The largest width and start are accepted, and the unknown key "x" does not cause a refusal.
  auto start_max = json::read_text<Numbering>(
      R"({"method":"Auto","prefix":"","suffix":"","width":255,"start":4294967295,"restart_each_fy":false,"x":1})");
  ASSERT_TRUE(start_max);
  EXPECT_EQ(start_max->start, 4294967295u);
  EXPECT_EQ(start_max->width, 255);
  // The base must be given by its JSON name, "StockJournal"; the display name with a space is
  // refused.
  EXPECT_FALSE(json::read_text<VoucherType>(R"({"id":1,"name":"X","base":"Stock Journal","numbering":)" +
                                            good_numbering + R"(,"seeded":false})"));
}

}  // namespace
}  // namespace core::voucher
