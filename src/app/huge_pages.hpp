#pragma once
// Large pages for the desktop program's heap. A report of a large company
// fills tens of megabytes of fresh memory (a year's Day Book, the register's
// rows, every item's stock moves), and each 4 KiB page costs a fault when it
// is first touched; on a virtual machine a fault costs about 10 µs, so a
// Day Book of 36,000 rows spent 50 ms in faults alone. With the system's
// transparent huge pages in "madvise" mode the C library advises them for its
// heap when its tunable "glibc.malloc.hugetlb" is 1, a 2 MiB page then taking
// one fault. The tunable is read only when a program starts, so the program
// starts itself once more with it set, before anything else is done.
//
//   int main(int argc, char** argv) {
//     app::restart_with_huge_pages(argv);  // returns when it does not restart
//     ...
//   }

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The C library's tunables to start again with: `tunables` (the value of
// "GLIBC_TUNABLES", none when unset) with "glibc.malloc.hugetlb=1" added,
// when `thp_mode` (the text of the kernel's
// "/sys/kernel/mm/transparent_hugepage/enabled", such as "always [madvise]
// never") selects "madvise" and the tunables do not name the heap's huge
// pages already; else none (nothing to gain, or a choice already made).
std::optional<std::string> tunables_with_huge_pages(std::string_view thp_mode,
                                                   std::optional<std::string_view> tunables);

// Starts this program again (the same executable and arguments) with the
// tunables above when there are any; returns when it does not (nothing to
// gain, or the start failed, and the program runs on as it is).
void restart_with_huge_pages(char** argv);

}  // namespace app
