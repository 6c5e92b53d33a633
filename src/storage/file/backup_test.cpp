// The backup file: its layout and header, a restore that gives back the
// company file byte for byte (also a Vault-protected one, still encrypted),
// the names of both files, each refusal of a damaged or foreign backup, and
// hostile headers and bodies that must not write outside the folder or fill
// memory.

#include "storage/file/backup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "storage/file/gzip.hpp"
#include "storage/file/sha256.hpp"
#include "storage/file/vault.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage::vault {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using engine::BooksError;
using testing::sample_company;
using testing::slurp;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kPassword = "correct horse";

// 5 April 2026, 08:33:09 UTC (14:03:09 in India).
const system_clock::time_point kInstant = sys_days(year(2026) / 4 / 5) + hours(8) + minutes(33) + seconds(9);

// Sets the local time zone for one test (POSIX zone strings need no tzdata).
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // getenv hands back a pointer into the environment, which the setenv call below may
    // invalidate, so the old value is copied into a string first.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // An unset TZ and an empty one mean different things to the C library, so a variable that was
  // absent is removed again, not set to "". The second tzset makes the library drop the test's
  // zone.
  ~ScopedTz() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all before the test.
  std::optional<std::string> old_;
};

// A connection as a store holds it: the company file, unlocked, in
// write-ahead mode.
sql::Db open_conn(const fs::path& p, std::optional<std::string_view> password = std::nullopt) {
  auto c = sql::Db::open(p, sql::OpenMode::CompanyFile);
  EXPECT_TRUE(c) << c.error().message;
  if (!c) return {};
  auto u = unlock(*c, password);
  EXPECT_TRUE(u) << u.error();
  EXPECT_TRUE(c->query_text("PRAGMA journal_mode = WAL"));
  return std::move(*c);
}

// The bytes of a backup file with this header line and body.
std::string backup_bytes(std::string_view header, std::string_view body) {
  // Nothing is checked here, so a test can pass a malformed header or body; the line feed that
  // ends the header is added for it.
  return std::string(kBackupMagic) + std::string(header) + "\n" + std::string(body);
}

// A sound backup of `company` recorded under the file name `file`.
std::string make_backup(std::string_view company, std::string file) {
  // Length, digest and vault flag are all computed from `company`, so they agree with the body
  // whatever bytes a test chooses. The bytes need not be a real database: a restore doesn't open
  // them.
  BackupInfo info{kBackupFormat,  std::move(file),     "2026-04-05T14:03:09+05:30",
                  company.size(), sha256_hex(company), looks_encrypted(company)};
  return backup_bytes(core::json::dump_compact(encode(info)), gzip::compress(company, 6));
}

// Each test gets its own temporary folder. SetUp creates "companies" but not "backups", so a test
// can show that a refused backup wrote nothing by checking that the "backups" folder still doesn't
// exist.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(companies()); }

  fs::path companies() const { return dir.path() / "companies"; }
  fs::path backups() const { return dir.path() / "backups"; }
  fs::path path() const { return companies() / "acme-traders.ledger"; }

  void make_company(std::optional<std::string_view> password = std::nullopt) {
    // The store is closed when `s` goes out of scope, before a test opens its own connection to
    // the file. A failed ASSERT leaves only this helper, not the test that called it.
    auto s = Store::create_with(path(), sample_company(), "admin", password);
    ASSERT_TRUE(s) << s.error();
  }

  // Restores `bytes` written as a backup file into a fresh folder.
  BooksResult<Restored> restore_bytes(std::string_view bytes, const fs::path& into) {
    // The same file is overwritten on each call, and its path is the one that appears in the text
    // of a refusal.
    const fs::path file = dir.path() / "given.qvbk";
    write_file(file, bytes);
    return restore(file, into);
  }

  TempDir dir;
};

TEST_F(BackupTest, RestoreGivesBackTheCompanyFileByteForByte) {
  // The zone has to be fixed because the backup's file name and its "created" field are both in
  // local time: 08:33:09 UTC becomes 140309 in the name and 14:03:09+05:30 in the header.
  ScopedTz india("IST-5:30");
  make_company();
  auto c = open_conn(path());
  // A change that lives only in the write-ahead log until the backup folds it in.
  ASSERT_TRUE(c.exec("INSERT INTO cost_categories (name) VALUES ('Projects')"));
  // Without this check the test could pass with the row already in the main file, and would prove
  // nothing about folding in the log. The suffix is added to the native string because the log
  // sits beside the company file, not under it.
  ASSERT_GT(fs::file_size(fs::path(path().native() + "-wal")), 0u);

  auto file = backup(c, backups(), kInstant);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, backups() / "acme-traders-20260405-140309.qvbk");
  // Read only after the backup: folding in the log changes the company file, so a copy taken
  // earlier would not match what was backed up.
  const std::string company = slurp(path());

  // The layout: magic line, header line with its keys in order, gzip body.
  const std::string written = slurp(*file);
  ASSERT_TRUE(written.starts_with("QUORVANTIS-BACKUP\n"));
  // The magic line is 18 bytes including its line feed, so a search from 18 skips that line feed
  // and finds the one that ends the header.
  const auto eol = written.find('\n', 18);
  ASSERT_NE(eol, std::string::npos);
  auto header = core::json::parse(std::string_view(written).substr(18, eol - 18));
  ASSERT_TRUE(header);
  std::vector<std::string> keys;
  for (const auto& [k, v] : header->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "file", "created", "bytes", "sha256", "vault"}));
  // The two gzip identification bytes, then 8 for the deflate method.
  EXPECT_EQ(written.substr(eol + 1, 3), "\x1f\x8b\x08");

  const BackupInfo expected{
      1, "acme-traders.ledger", "2026-04-05T14:03:09+05:30", company.size(), sha256_hex(company), false};
  auto restored = restore(*file, dir.path() / "elsewhere");
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(restored->info, expected);
  EXPECT_EQ(restored->path, dir.path() / "elsewhere" / "acme-traders.ledger");
  // Compared before the store below opens the file, since opening a database may change its bytes.
  EXPECT_EQ(slurp(restored->path), company);

  // Byte equality alone would not show that the backup held the logged row, so the restored file
  // is also opened as a company and queried for it.
  auto s = Store::open_with(restored->path, std::nullopt);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(testing::raw_int(restored->path, "SELECT COUNT(*) FROM cost_categories WHERE name = 'Projects'"), 1);
}

TEST_F(BackupTest, VaultCompanyIsBackedUpAndRestoredStillEncrypted) {
  make_company(kPassword);
  auto c = open_conn(path(), kPassword);
  auto file = backup(c, backups(), kInstant);
  ASSERT_TRUE(file) << file.error();

  // Restoring into the folder that still holds the original forces the numbered name, and leaves
  // both files in place to be compared.
  auto restored = restore(*file, companies());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(restored->info.vault);
  EXPECT_EQ(restored->path, companies() / "acme-traders-restored-1.ledger");
  EXPECT_EQ(slurp(restored->path), slurp(path()));
  EXPECT_TRUE(is_vault(restored->path));

  // The restored file asks for a password just as the original does, and the original password
  // opens it: the key was neither removed nor changed on the way.
  auto without = Store::open_with(restored->path, std::nullopt);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), BooksError::locked("this company is protected by a Vault password"));
  EXPECT_TRUE(Store::open_with(restored->path, kPassword));
}

TEST_F(BackupTest, TwoBackupsInOneSecondShareANameAndTheSecondWins) {
  make_company();
  auto c = open_conn(path());
  auto first = backup(c, backups(), kInstant);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(c.exec("INSERT INTO cost_categories (name) VALUES ('Projects')"));
  // The name has no fraction of a second, so 09.0 and 09.4 give the same one in whatever zone the
  // machine uses.
  auto second = backup(c, backups(), kInstant + milliseconds(400));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
  // One entry in the folder: the second backup replaced the first and left no other file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(backups()), fs::directory_iterator()), 1);
  auto restored = restore(*second, dir.path() / "out");
  ASSERT_TRUE(restored) << restored.error();
  // The company file now includes the row added between the two backups, so equality here shows
  // that the second backup's contents were kept, not the first's.
  EXPECT_EQ(slurp(restored->path), slurp(path()));
}

TEST_F(BackupTest, InMemoryCompanyIsRefusedBeforeAnythingIsWritten) {
  auto c = sql::Db::open(":memory:", sql::OpenMode::CompanyFile);
  ASSERT_TRUE(c);
  auto r = backup(*c, backups());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BooksError::conflict("an in-memory company can't be backed up"));
  // SetUp never made this folder, so its absence shows that the refusal comes before any folder is
  // created.
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(BackupTest, CheckpointKeptFromFinishingFailsTheBackup) {
  make_company();
  auto c = open_conn(path());
  ASSERT_TRUE(c.exec("INSERT INTO cost_categories (name) VALUES ('Projects')"));
  // Another connection in the middle of a read keeps the log from being
  // folded in: the file alone would miss the row above.
  auto reader = sql::Db::open(path(), sql::OpenMode::ReadWrite);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->exec("BEGIN"));
  // A plain BEGIN takes no snapshot in SQLite; the first read does. This query is therefore what
  // pins the log, and the insert after it adds pages newer than the snapshot, which can't be
  // copied into the main file while the reader's transaction is open.
  ASSERT_TRUE(reader->query_int("SELECT COUNT(*) FROM cost_categories"));
  ASSERT_TRUE(c.exec("INSERT INTO cost_categories (name) VALUES ('Events')"));

  auto r = backup(c, backups());
  ASSERT_FALSE(r);
  // Only the kind of error is compared, because the text comes from the database.
  EXPECT_TRUE(r.error().is<BooksError::Storage>()) << r.error();
  EXPECT_FALSE(fs::exists(backups()));

  // Ending the read releases the snapshot. The same connection then backs up successfully, so the
  // earlier failure left it usable.
  ASSERT_TRUE(reader->exec("COMMIT"));
  EXPECT_TRUE(backup(c, backups()));
}

TEST_F(BackupTest, FileSystemFailuresAreBackupErrors) {
  make_company();
  auto c = open_conn(path());
  // A regular file standing where a parent folder is needed makes folder creation fail for any
  // user, whereas a permission bit would not stop root.
  write_file(dir.path() / "a-file", "x");
  auto r = backup(c, dir.path() / "a-file" / "backups");
  ASSERT_FALSE(r);
  const auto* e = r.error().get<BooksError::Storage>();
  ASSERT_NE(e, nullptr) << r.error();
  EXPECT_TRUE(e->text.starts_with("backup: ")) << e->text;
}

TEST_F(BackupTest, RestoredNameTakesTheFirstFreeNumber) {
  // The NUL is appended separately because a conversion from a string literal would stop at it.
  // Together they form the 16-byte plain database header.
  const std::string company = "SQLite format 3" + std::string(1, '\0') + "some pages";
  write_file(companies() / "acme.ledger", "taken");
  write_file(companies() / "acme-restored-1.ledger", "taken");
  // "acme.ledger" and number 1 are taken, so the first free name is number 2.
  auto r = restore_bytes(make_backup(company, "acme.ledger"), companies());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, companies() / "acme-restored-2.ledger");
  EXPECT_EQ(slurp(r->path), company);
  EXPECT_EQ(slurp(companies() / "acme.ledger"), "taken");

  // A folder or a dangling link of the name is taken too.
  fs::create_directory(companies() / "acme-restored-3.ledger");
  // An existence test that follows links reports a dangling link as absent. Number 2 is taken by
  // the restore above, 3 by the folder and 4 by this link, so 5 is expected; the last check shows
  // that nothing was written through the link to its target.
  fs::create_symlink(dir.path() / "nowhere", companies() / "acme-restored-4.ledger");
  auto next = restore_bytes(make_backup(company, "acme.ledger"), companies());
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->path, companies() / "acme-restored-5.ledger");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST_F(BackupTest, RecordedNameGivesOnlyAStemInsideTheFolder) {
  const std::string company = "any bytes at all";
  struct Case {
    std::string recorded;
    std::string restored;
  };
  // The names with a NUL are given an explicit length, 18 and 15 bytes, since the constructor
  // would otherwise stop at the NUL. "sub/dir/" has an empty last component and so falls back to
  // "company"; ".hidden" keeps its name because a leading dot doesn't start an extension;
  // "two.dots.ledger" loses only its final extension.
  const std::vector<Case> cases = {
      {"acme.db", "acme.ledger"},
      {"../../evil.ledger", "evil.ledger"},
      {"/etc/passwd", "passwd.ledger"},
      {"..\\..\\windows.ledger", "windows.ledger"},
      {"sub/dir/", "company.ledger"},
      {"..", "company.ledger"},
      {".", "company.ledger"},
      {"", "company.ledger"},
      {std::string("nul\0../../x.ledger", 18), "x.ledger"},
      {std::string("nul\0here.ledger", 15), "nul_here.ledger"},
      {".hidden", ".hidden.ledger"},
      {"two.dots.ledger", "two.dots.ledger"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A separate folder for each case keeps restored names from colliding, which would add
    // "-restored-1" and hide the stem under test.
    const fs::path scratch = dir.path() / ("case-" + std::to_string(++i));
    fs::create_directories(scratch);
    const fs::path into = scratch / "companies";
    const fs::path file = scratch / "given.qvbk";
    write_file(file, make_backup(company, c.recorded));
    auto r = restore(file, into);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->path, into / c.restored) << c.recorded;
    // The header is handed back with the recorded name unaltered; only the name on disk is reduced
    // to a stem.
    EXPECT_EQ(r->info.file, c.recorded);
    EXPECT_EQ(slurp(r->path), company);
    // Nothing but the backup and the folder beside it; one file inside.
    std::vector<std::string> outside;
    for (const auto& e : fs::recursive_directory_iterator(scratch))
      outside.push_back(fs::relative(e.path(), scratch).native());
    // Directory iteration has no defined order, so the list is sorted before it is compared.
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"companies", "companies/" + c.restored, "given.qvbk"})) << c.recorded;
  }
  // Nothing landed beside the cases either.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // This catches names that climb two levels. Joined unchecked, "../../evil.ledger" under
    // "case-2/companies" would land directly in the temporary folder, where the listing of
    // "case-2" can't see it.
    const std::string name = e.path().filename().native();
    EXPECT_TRUE(name == "companies" || name.starts_with("case-")) << name;
  }
}

TEST_F(BackupTest, EachRefusalHasItsReason) {
  const std::string company = "SQLite format 3" + std::string(1, '\0') + std::string(5000, 'p');
  // The sound backup is cut into header and body so that each case below can damage one part and
  // keep the rest valid.
  const std::string sound = make_backup(company, "acme.ledger");
  const auto eol = sound.find('\n', 18);
  const std::string header = sound.substr(18, eol - 18);
  const std::string body = sound.substr(eol + 1);
  const std::string digest = sha256_hex(company);
  // The header is written as raw text because `encode` can't produce values of the wrong type.
  // Format and length are inserted unquoted, so a caller can pass a JSON string or a number that
  // is out of range.
  auto header_with = [&](std::string_view format, std::string_view bytes, std::string_view sha) {
    return "{\"format\":" + std::string(format) +
           ",\"file\":\"acme.ledger\",\"created\":\"x\",\"bytes\":" + std::string(bytes) + ",\"sha256\":\"" +
           std::string(sha) + "\",\"vault\":false}";
  };
  const std::string n = std::to_string(company.size());
  std::string flipped = body;
  // One flipped bit may break the deflate stream or only change its output, so this case accepts
  // either reason.
  flipped[flipped.size() / 2] ^= 0x20;
  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> reasons;  // either of these
  };
  // The cases follow the order in which a restore checks. 4294967296 is one more than a uint32_t
  // holds. A repeated or extra key is spliced in by dropping the header's opening brace. Cutting 6
  // bytes from the body only shortens the 8-byte gzip trailer, yet that must already count as
  // failed decompression. The company is 5016 bytes: recorded as 5015 it passes the limit, as 5017
  // it falls short, and both are a checksum mismatch. The largest uint64_t would wrap to 0 if one
  // were added to it.
  const std::vector<Case> cases = {
      {"empty file", "", {"not a backup file"}},
      {"17 bytes", "QUORVANTIS-BACKUP", {"not a backup file"}},
      {"another first line", "QUORVANTIS-BACKUQ\n" + header + "\n" + body, {"not a backup file"}},
      {"magic line only", "QUORVANTIS-BACKUP\n", {"no header"}},
      {"header without line feed", "QUORVANTIS-BACKUP\n" + header, {"no header"}},
      {"empty object", backup_bytes("{}", body), {"unreadable header"}},
      {"not json", backup_bytes("format=1", body), {"unreadable header"}},
      {"missing key",
       backup_bytes("{\"format\":1,\"file\":\"a\",\"created\":\"x\",\"bytes\":1,\"sha256\":\"0\"}", body),
       {"unreadable header"}},
      {"repeated key", backup_bytes("{\"format\":1," + header.substr(1), body), {"unreadable header"}},
      {"format not a u32", backup_bytes(header_with("4294967296", n, digest), body), {"unreadable header"}},
      {"bytes not a number", backup_bytes(header_with("1", "\"5005\"", digest), body), {"unreadable header"}},
      {"format 2", backup_bytes(header_with("2", n, digest), body), {"made by a newer version"}},
      {"format 0", backup_bytes(header_with("0", n, digest), body), {"made by a newer version"}},
      {"body not gzip", backup_bytes(header, "plain bytes, not compressed"), {"damaged (decompression failed)"}},
      {"no body", backup_bytes(header, ""), {"damaged (decompression failed)"}},
      {"truncated body", backup_bytes(header, body.substr(0, body.size() - 6)), {"damaged (decompression failed)"}},
      {"one changed byte",
       backup_bytes(header, flipped),
       {"damaged (decompression failed)", "damaged (checksum mismatch)"}},
      {"upper-case digest", backup_bytes(header_with("1", n, upper), body), {"damaged (checksum mismatch)"}},
      {"other digest", backup_bytes(header_with("1", n, sha256_hex("other")), body), {"damaged (checksum mismatch)"}},
      {"fewer bytes recorded",
       backup_bytes(header_with("1", std::to_string(company.size() - 1), digest), body),
       {"damaged (checksum mismatch)"}},
      {"more bytes recorded",
       backup_bytes(header_with("1", std::to_string(company.size() + 1), digest), body),
       {"damaged (checksum mismatch)"}},
      {"largest length recorded",
       backup_bytes(header_with("1", "18446744073709551615", digest), body),
       {"damaged (checksum mismatch)"}},
  };
  for (const auto& c : cases) {
    // All cases share this target folder. No refusal may create it, so one that did would fail the
    // existence check below.
    const fs::path into = dir.path() / "out";
    const fs::path file = dir.path() / "given.qvbk";
    write_file(file, c.bytes);
    auto r = restore(file, into);
    ASSERT_FALSE(r) << c.name;
    const auto* e = r.error().get<BooksError::Conflict>();
    ASSERT_NE(e, nullptr) << c.name << ": " << r.error();
    bool matched = false;
    for (const auto& reason : c.reasons)
      matched = matched || e->text == file.native() + " is not a usable backup: " + reason;
    EXPECT_TRUE(matched) << c.name << ": " << e->text;
    EXPECT_FALSE(fs::exists(into)) << c.name;
  }
  // Unknown keys are ignored, and the sound form of the same backup restores.
  auto extra = restore_bytes(backup_bytes("{\"comment\":\"hi\"," + header.substr(1), body), dir.path() / "out");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(slurp(extra->path), company);
}

TEST_F(BackupTest, BodyInflatingFarPastTheRecordedLengthIsStoppedThere) {
  // 64 MiB of zeros compress to about 64 KiB; the header claims 1000 bytes.
  const std::string huge(64u << 20, '\0');
  const std::string bomb = gzip::compress(huge, 9);
  const std::string first = huge.substr(0, 1000);
  // The digest is that of the first 1000 zeros, so a restore that merely cut the output at the
  // recorded length would find it correct. The refusal has to come from the output being too long.
  BackupInfo info{1, "bomb.ledger", "x", first.size(), sha256_hex(first), true};
  auto r = restore_bytes(backup_bytes(core::json::dump_compact(encode(info)), bomb), companies());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BooksError::conflict((dir.path() / "given.qvbk").native() +
                                            " is not a usable backup: damaged (checksum mismatch)"));
  // SetUp has already created this folder, so the test is that it is empty, not that it is absent.
  EXPECT_TRUE(fs::is_empty(companies()));

  // The decoder stops at the first byte past the limit: a stream that breaks
  // after that point is never read that far.
  const std::string broken = bomb.substr(0, bomb.size() / 2);
  // Half of the stream still inflates to far more than 1000 bytes, so the small limit is hit
  // before the break. With the full length as the limit the decoder runs on into the break and
  // reports damage instead.
  EXPECT_EQ(gzip::decompress(broken, 1000).error(), gzip::InflateError::TooLong);
  EXPECT_EQ(gzip::decompress(broken, huge.size()).error(), gzip::InflateError::Damaged);
}

TEST_F(BackupTest, UnreadableBackupFileIsARestoreError) {
  auto r = restore(dir.path() / "missing.qvbk", companies());
  ASSERT_FALSE(r);
  // The text is the system's message for a missing file, without the path.
  EXPECT_EQ(r.error(), BooksError::storage("restore: No such file or directory"));
}

TEST_F(BackupTest, RestoreIntoAFolderThatCannotBeMadeIsARestoreError) {
  write_file(dir.path() / "a-file", "x");
  auto r = restore_bytes(make_backup("bytes", "acme.ledger"), dir.path() / "a-file" / "companies");
  ASSERT_FALSE(r);
  const auto* e = r.error().get<BooksError::Storage>();
  ASSERT_NE(e, nullptr) << r.error();
  // The rest of the message is the system's wording and isn't compared.
  EXPECT_TRUE(e->text.starts_with("restore: ")) << e->text;
}

TEST(BackupHeader, CreatedIsLocalRfc3339WithOffsetAndOnlyNeededFractions) {
  struct Case {
    const char* tz;
    system_clock::duration extra;
    std::string text;
  };
  // POSIX zone strings count hours west of Greenwich, so "IST-5:30" is +05:30 and "EST5" is
  // -05:00, which turns 08:33:09 into 03:33:09. Zero offset is written "+00:00", not "Z".
  // Fractions take the shortest of the three widths that loses nothing: 5 microseconds need six
  // digits, 1 nanosecond needs nine.
  const std::vector<Case> cases = {
      {"IST-5:30", {}, "2026-04-05T14:03:09+05:30"},
      {"UTC0", {}, "2026-04-05T08:33:09+00:00"},
      {"EST5", {}, "2026-04-05T03:33:09-05:00"},
      {"UTC0", milliseconds(120), "2026-04-05T08:33:09.120+00:00"},
      {"UTC0", microseconds(123456), "2026-04-05T08:33:09.123456+00:00"},
      {"UTC0", microseconds(5), "2026-04-05T08:33:09.000005+00:00"},
      {"UTC0", nanoseconds(1), "2026-04-05T08:33:09.000000001+00:00"},
  };
  for (const auto& c : cases) {
    // Built inside the loop so that each zone is undone before the next is set.
    ScopedTz tz(c.tz);
    EXPECT_EQ(rfc3339_local(kInstant + duration_cast<system_clock::duration>(c.extra)), c.text) << c.tz;
  }
}

TEST(BackupHeader, VaultFlagAndJsonForm) {
  EXPECT_TRUE(looks_encrypted(""));
  // This literal has 15 characters without its NUL, one short of the header, and anything shorter
  // than 16 bytes counts as encrypted, as does an empty file.
  EXPECT_TRUE(looks_encrypted("SQLite format 3"));
  EXPECT_FALSE(looks_encrypted(std::string(kPlainHeader)));
  EXPECT_TRUE(looks_encrypted(std::string(16, '\x01')));

  const BackupInfo info{1, "acme.ledger", "2026-04-05T14:03:09+05:30", 4096, std::string(64, 'a'), true};
  // Comparing the whole text fixes the key order and the absence of spaces, not just the values.
  EXPECT_EQ(core::json::dump_compact(encode(info)),
            "{\"format\":1,\"file\":\"acme.ledger\",\"created\":\"2026-04-05T14:03:09+05:30\",\"bytes\":4096,"
            "\"sha256\":\"" +
                std::string(64, 'a') + "\",\"vault\":true}");
  EXPECT_EQ(core::json::read_text<BackupInfo>(core::json::dump_compact(encode(info))).value(), info);
}

TEST(BackupPieces, Sha256AndGzipRoundTrip) {
  // The digests are the well-known SHA-256 values for the empty string and "abc".
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // No input, a single byte, and a long run with a different ending, so that output cut short
  // would show.
  for (const std::string& bytes : {std::string(), std::string("x"), std::string(300000, 'q') + "tail"}) {
    const std::string gz = gzip::compress(bytes, 6);
    // A gzip file has a 10-byte header and an 8-byte trailer even when its content is empty.
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 3), "\x1f\x8b\x08");
    // Byte 3 holds the gzip flags, and bit 0x08 says that a file name follows the header.
    EXPECT_EQ(static_cast<unsigned char>(gz[3]) & 0x08, 0);  // no file name
    // The limit equals the exact length, 0 for the empty input: output that just reaches the limit
    // must be accepted, and only a byte beyond it is too long.
    auto back = gzip::decompress(gz, bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
  }
}

}  // namespace
}  // namespace storage::vault
