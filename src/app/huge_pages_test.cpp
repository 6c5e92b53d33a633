/*
 * Checks, over a table of cases, when the huge page tunable is added to the C library's tunables.
 * Each case pairs the kernel's mode text and the tunables already set with the result wanted,
 * where none means no restart. Only the text is worked out here: no program is started and the
 * environment is not read.
 */
#include "app/huge_pages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace app {
namespace {

struct TunablesCase {
  const char* name;
  const char* thp_mode;
  // None is an unset variable, distinct from an empty one.
  std::optional<std::string> tunables;
  std::optional<std::string> want;
};

class TunablesTable : public ::testing::TestWithParam<TunablesCase> {};

TEST_P(TunablesTable, HugePagesAddedOnlyWhereTheyAreAdvisedAndNotChosenYet) {
  const TunablesCase& c = GetParam();
  // The view borrows the string held by the test parameter, which outlives the call.
  const auto tunables = c.tunables ? std::optional<std::string_view>(*c.tunables) : std::nullopt;
  EXPECT_EQ(tunables_with_huge_pages(c.thp_mode, tunables), c.want);
}

// The case names end the test names, so a new one must be unique and without spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Start, TunablesTable,
    ::testing::Values(
        TunablesCase{"MadviseUnset", "always [madvise] never\n", std::nullopt, "glibc.malloc.hugetlb=1"},
        TunablesCase{"MadviseEmpty", "always [madvise] never\n", "", "glibc.malloc.hugetlb=1"},
        TunablesCase{"MadviseOthersKept", "always [madvise] never\n", "glibc.malloc.arena_max=2",
                     "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // The user's own choice, or the program started again, stands.
        TunablesCase{"AlreadyOn", "always [madvise] never\n", "glibc.malloc.hugetlb=1", std::nullopt},
        TunablesCase{"UserSaidNo", "always [madvise] never\n", "glibc.malloc.hugetlb=0", std::nullopt},
        TunablesCase{"Always", "[always] madvise never\n", std::nullopt, std::nullopt},
        TunablesCase{"Never", "always madvise [never]\n", std::nullopt, std::nullopt},
        TunablesCase{"Unreadable", "", std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<TunablesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace app
