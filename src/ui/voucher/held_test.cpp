#include "ui/voucher/held.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/store_fixture_test.hpp"

namespace ui::voucher {
namespace {

// The draft file goes after a save or a discard of a new voucher, and is
// never touched while a posted voucher is held.
TEST(HeldVoucher, DropsTheDraftOfANewVoucherOnly) {
  storage::testing::TempDir dir;
  const auto path = dir.path() / "draft.json";
  auto write = [&] { std::ofstream(path) << "{}"; };
  Held<std::string> held;
  held.draft_path = path;
  held.baseline = "start";
  EXPECT_FALSE(held.changed("start"));
  EXPECT_TRUE(held.changed("typed"));

  write();
  held.saved("typed");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(held.changed("typed"));

  write();
  held.voucher = core::voucher::Voucher{};
  held.drop_draft();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(held.altering());

  held.voucher.reset();
  held.drop_draft();
  EXPECT_FALSE(std::filesystem::exists(path));
  held.drop_draft();  // a missing file is no error
}

TEST(HeldVoucher, NamesWhatWasSavedOrCancelled) {
  core::voucher::VoucherType type;
  type.name = "Payment";
  EXPECT_EQ(saved_text(type, "12"), "Payment 12 saved");
  EXPECT_EQ(cancelled_text(type, "12"), "Payment 12 cancelled");
}

}  // namespace
}  // namespace ui::voucher
