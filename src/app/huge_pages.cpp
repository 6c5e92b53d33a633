#include "app/huge_pages.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace app {

namespace {

constexpr std::string_view kTunable = "glibc.malloc.hugetlb";

}  // namespace

std::optional<std::string> tunables_with_huge_pages(std::string_view thp_mode,
                                                   std::optional<std::string_view> tunables) {
  // In "always" mode every heap gets them anyway; in "never" none does.
  if (thp_mode.find("[madvise]") == std::string_view::npos) return std::nullopt;
  if (!tunables || tunables->empty()) return std::string(kTunable) + "=1";
  if (tunables->find(kTunable) != std::string_view::npos) return std::nullopt;
  return std::string(*tunables) + ":" + std::string(kTunable) + "=1";
}

void restart_with_huge_pages(char** argv) {
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  if (!file) return;
  const std::string mode((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const char* current = std::getenv("GLIBC_TUNABLES");
  const auto tunables =
      tunables_with_huge_pages(mode, current ? std::optional<std::string_view>(current) : std::nullopt);
  if (!tunables) return;
  // The program started again finds the tunable set and runs on; should the
  // start fail, this one does, without it.
  if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  if (current)
    setenv("GLIBC_TUNABLES", current, 1);
  else
    unsetenv("GLIBC_TUNABLES");
}

}  // namespace app
