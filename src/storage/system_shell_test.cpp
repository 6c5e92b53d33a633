// A plain company file opens in the system's own `sqlite3` shell (SQLite
// 3.40 on Debian 12, older than the engine built in): its schema uses
// nothing that shell cannot read, and every trigger compiles in it. Skipped
// where no `sqlite3` is installed.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage::system_shell_testing {
namespace {

namespace fs = std::filesystem;
using testing::d;
using testing::rupees;

// The `sqlite3` on the search path, if any.
std::optional<fs::path> system_shell() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "sqlite3";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct Ran {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs the shell on `file` with `script` on its standard input (no shell
// in between: the path is an argument of its own).
Ran run_shell(const fs::path& shell, const fs::path& file, const std::string& script) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(in[1]);
    ::close(out[0]);
    ::execl(shell.c_str(), "sqlite3", "-batch", "-bail", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The script is small: it fits the pipe before the shell reads it.
  (void)!::write(in[1], script.data(), script.size());
  ::close(in[1]);
  Ran ran;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    ran.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

class SystemShell : public testing::StoreFixture {};

// The shell reads the schema (the integrity check parses all of it) and
// the books, and compiles every trigger: EXPLAIN of an insert, an update of
// every column and a delete on each table with triggers prepares the
// triggers' programs without running them.
TEST_F(SystemShell, OpensAFreshCompanyFileAndCompilesEveryTrigger) {
  const auto shell = system_shell();
  if (!shell) GTEST_SKIP() << "no sqlite3 on this system";
  const auto rent =
      store->create_ledger(core::ledger::LedgerInput::new_("Rent", group_named("Indirect Expenses")), "admin");
  const auto capital =
      store->create_ledger(core::ledger::LedgerInput::new_("Capital", group_named("Capital Account")), "admin");
  ASSERT_TRUE(rent && capital);
  core::voucher::VoucherDraft v;
  v.voucher_type = type_named("Journal");
  v.date = d(2026, 4, 1);
  v.entries = {{*rent, rupees("100.00"), {}, {}}, {*capital, rupees("-100.00"), {}, {}}};
  ASSERT_TRUE(store->post_voucher(v, "asha"));

  struct Table {
    std::string name;
    std::vector<std::string> columns;
  };
  auto tables = tx([](Conn& c) -> BooksResult<std::vector<Table>> {
    QV_TRY(names, query_all<std::string>(
                      c, "SELECT DISTINCT tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY 1", read_text));
    std::vector<Table> out;
    for (const auto& n : names) {
      QV_TRY(columns, query_all<std::string>(c, "SELECT name FROM pragma_table_info(?1)", read_text, n));
      out.push_back({n, columns});
    }
    return out;
  });
  ASSERT_TRUE(tables) << tables.error();
  ASSERT_FALSE(tables->empty());
  store.reset();

  std::string script;
  for (const Table& t : *tables) {
    std::string set;
    for (const auto& c : t.columns) set += (set.empty() ? "" : ", ") + c + " = " + c;
    script += "EXPLAIN INSERT INTO " + t.name + " DEFAULT VALUES;\n";
    script += "EXPLAIN UPDATE " + t.name + " SET " + set + ";\n";
    script += "EXPLAIN DELETE FROM " + t.name + ";\n";
  }
  const Ran counts = run_shell(*shell, path(), "PRAGMA integrity_check;\nSELECT COUNT(*) FROM vouchers;\n");
  EXPECT_EQ(counts.status, 0) << counts.output;
  EXPECT_EQ(counts.output, "ok\n1\n");
  // EXPLAIN's rows go; an error still reaches the output.
  const Ran explained = run_shell(*shell, path(), ".output /dev/null\n" + script);
  EXPECT_EQ(explained.status, 0) << explained.output;
  EXPECT_EQ(explained.output, "");
}

}  // namespace
}  // namespace storage::system_shell_testing
