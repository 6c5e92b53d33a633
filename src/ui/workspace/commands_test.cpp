/*
 * Runs the workspace's commands and checks the status line, the screen stack and the files they
 * leave behind. The guard cases dispatch actions by name in three desktop states, and the submit
 * cases call the dialogs' functions directly with typed pairs and no window. The remaining tests
 * mostly press keys in a shown workspace that has a real company file open in a temporary folder.
 * In those the palette or a key opens a form, Ctrl+A usually submits it, and the test then settles
 * the event loop before it looks at the result. Reading earlier would see the state from before
 * the queued work ran.
 */
#include "ui/workspace/commands.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "remote/fake_books_test.hpp"
#include "storage/file/vault.hpp"
#include "storage/store.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/qt_env_test.hpp"
#include "ui/workspace/dialogs.hpp"
#include "ui/workspace/frame.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {
namespace {

namespace fs = std::filesystem;
using remote::testing::FakeBooks;

// Expected word for word when a server is set. The guard test also uses it the other way round, as
// a text that must not appear.
constexpr std::string_view kOnServer = "Backups, restores and Vault passwords are managed on the server machine";
constexpr std::string_view kCreateOnServer =
    "Companies are created on the server machine (or copy a .ledger file into its companies folder)";

// The process id in the name keeps test programs running side by side apart, and the removal
// clears what an earlier run with the same id left. A second call with the same tag in one process
// empties and returns the same folder, so a tag serves one folder at a time.
fs::path temp_dir(std::string_view tag) {
  const fs::path dir = fs::temp_directory_path() / ("qv-w-" + std::string(tag) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// ---- every command's guards ------------------------------------------------------

// Where the desktop stands when a command runs.
enum class State { NoCompany, ServerNoCompany, ServerCompany };

// What the command then does: shows `status` as an error (the stack unchanged),
// or opens a screen titled `title`; both empty: passes its guards (not checked further).
struct Outcome {
  // Looked at first: when it is set, the title is ignored. Both are views, so they have to refer
  // to text that outlives the test run, such as the literals used below.
  std::string_view status;
  std::string_view title;
};

// One action with its expected outcome in each State, in the order of the enum.
struct GuardCase {
  std::string_view action;
  Outcome no_company, server_no_company, server_company;
};

class CommandGuards : public ::testing::TestWithParam<GuardCase> {};

// Each state gets a workspace of its own, so a screen or message left by one state cannot satisfy
// the next.
TEST_P(CommandGuards, RefuseInOrderOrOpen) {
  const GuardCase& c = GetParam();
  const fs::path dir = temp_dir("guards");
  for (State state : {State::NoCompany, State::ServerNoCompany, State::ServerCompany}) {
    // A failure prints the state as its number: 0 without company or server, 1 with a server only,
    // 2 with a company on the server.
    SCOPED_TRACE(static_cast<int>(state));
    // The last argument is the company file to open; without one the workspace starts with no
    // company.
    Workspace ws(dir, "asha", std::nullopt, std::nullopt);
    build_frame(ws, test::router());
    // Set for both server states, since a company on the server needs the connection as well.
    if (state != State::NoCompany) ws.set_server(Server{"http://127.0.0.1:1", "t0ken"});
    if (state == State::ServerCompany) {
      ws.install_company(std::make_shared<FakeBooks>(), nullptr, remote::testing::sample_company(), remote_key("acme"));
      // Whatever installing the company put on the stack is replaced by the home menu, so that the
      // depth below is measured from a known screen.
      ws.clear_stack();
      ws.place(Screen{.kind = ScreenKind::Home});
    }
    // A neutral message that is no error. If the command does nothing, the checks below see this
    // text and not an error left over from the setup.
    ws.say("before", false);
    // Taken after the setup, so that only screens the command itself opens count as growth.
    const std::size_t depth = ws.stack().size();
    const Outcome& want = state == State::NoCompany         ? c.no_company
                          : state == State::ServerNoCompany ? c.server_no_company
                                                            : c.server_company;
    // Dispatched by name at the root widget, where the commands listen; no key or menu entry takes
    // part.
    actions::dispatch(&ws, c.action);
    test::settle();
    if (!want.status.empty()) {
      // A refusal takes three things together: the exact text, the error flag, and a stack no
      // deeper or shallower than before.
      EXPECT_EQ(ws.status(), want.status);
      EXPECT_TRUE(ws.status_is_error());
      EXPECT_EQ(ws.stack().size(), depth);
    } else if (!want.title.empty()) {
      // The status is printed on failure because a command that was refused explains itself there.
      EXPECT_EQ(ws.title(), want.title) << ws.status();
      EXPECT_GT(ws.stack().size(), depth);
    } else {
      // With no expected text or title, only the two common refusals are ruled out. Any other
      // result passes, including an error of another kind.
      EXPECT_NE(ws.status(), kNoCompany);
      EXPECT_NE(ws.status(), kOnServer);
    }
  }
  fs::remove_all(dir);
}

// The fields are status, then title: this one expects a refusal and names no screen.
constexpr Outcome kRefused{kNoCompany, {}};
constexpr Outcome kServer{kOnServer, {}};
// The opposite of a refusal: an empty status makes the test go on to compare the title.
constexpr Outcome opens(std::string_view title) { return Outcome{{}, title}; }

// The rows fix the order of the guards. Backup with a server but no company answers with the
// server text and not with "Open a company to back it up", so the server is checked first. Import
// XML in the same state still asks for a company. Restore opens with no company at all. Create
// Stock Item passes the company guard and then stops at its own, which wants a unit. The test name
// drops the "workspace::" prefix because GoogleTest does not accept colons there.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandGuards,
    ::testing::Values(
        GuardCase{"workspace::Backup", {"Open a company to back it up", {}}, kServer, kServer},
        GuardCase{"workspace::Restore", opens("Restore"), kServer, kServer},
        GuardCase{"workspace::VaultPassword", {"Open a company to set its Vault password", {}}, kServer, kServer},
        GuardCase{"workspace::CreateCompany", opens("Company Creation"), {kCreateOnServer, {}}, {kCreateOnServer, {}}},
        GuardCase{"workspace::ImportXml", kRefused, kRefused, opens("Import XML")},
        GuardCase{"workspace::RebuildBalances", kRefused, kRefused, opens("Rebuild Balances")},
        GuardCase{"workspace::ExportXml", kRefused, kRefused, {}},
        GuardCase{"workspace::AlterCompany", kRefused, kRefused, opens("Company Alteration")},
        GuardCase{"workspace::CreateGroup", kRefused, kRefused, opens("Group Creation")},
        GuardCase{"workspace::CreateLedger", kRefused, kRefused, opens("Ledger Creation")},
        GuardCase{"workspace::CreateUnit", kRefused, kRefused, opens("Unit Creation")},
        GuardCase{"workspace::CreateStockItem",
                  kRefused,
                  kRefused,
                  {"Create a unit first (Home Menu \u2192 Create Unit)", {}}},
        GuardCase{"workspace::CreateCostCentre", kRefused, kRefused, opens("Cost Centre Creation")},
        GuardCase{"workspace::CreateCostCategory", kRefused, kRefused, opens("Cost Category Creation")},
        GuardCase{"workspace::CreateGodown", kRefused, kRefused, opens("Godown Creation")},
        GuardCase{"workspace::CreateStockGroup", kRefused, kRefused, opens("Stock Group Creation")},
        GuardCase{"workspace::CreateStockCategory", kRefused, kRefused, opens("Stock Category Creation")},
        GuardCase{"workspace::ChartOfAccounts", kRefused, kRefused, opens("Chart of Accounts")},
        GuardCase{"workspace::VoucherRegister", kRefused, kRefused, opens("Voucher Register")},
        GuardCase{"workspace::Vouchers", kRefused, kRefused, {}},
        GuardCase{"workspace::GoHome", kRefused, kRefused, {}}),
    [](const auto& info) { return std::string(info.param.action.substr(std::string_view("workspace::").size())); });

// ---- the dialogs' submits -----------------------------------------------------------

struct SubmitCase {
  // Becomes the end of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  std::string name;
  // A function and not a ready submit, because the temporary folder exists only once the test
  // runs.
  std::function<OnSubmit(const fs::path& dir)> make;
  // What the form would hand over: field keys with the text as typed, blanks and quotes included.
  Submission pairs;
  std::string message;  // the form error's text, or how it begins
  // The key of the field the error has to be attached to; the comparison is exact, so an error on
  // no field fails when one is named.
  std::optional<std::string_view> field;
};

class DialogSubmits : public ::testing::TestWithParam<SubmitCase> {};

TEST_P(DialogSubmits, RefuseWithTheirMessageOnTheirField) {
  const fs::path dir = temp_dir("submit");
  // Two calls in one: the first builds the submit function for this folder, the second runs it on
  // the typed pairs.
  auto result = GetParam().make(dir)(GetParam().pairs);
  // Has to stop the test on success, since a result that holds a value has no error to read below.
  ASSERT_FALSE(result);
  std::string want = GetParam().message;
  // The first "{dir}" in the expected message becomes the real folder; 5 is the length of that
  // marker. The typed pairs are not expanded, so a marker in them reaches the submit as plain
  // text.
  if (auto at = want.find("{dir}"); at != std::string::npos) want.replace(at, 5, dir.string());
  // Only the beginning is compared, which leaves room for further detail after the expected text.
  EXPECT_TRUE(result.error().message.starts_with(want)) << result.error().message;
  EXPECT_EQ(result.error().field, GetParam().field);
  // The folder is not created by this test, so its presence would mean that a refused restore had
  // already begun to write.
  EXPECT_FALSE(fs::exists(dir / "companies")) << "nothing restored";
  fs::remove_all(dir);
}

// False means that the file has no Vault yet, so the pairs carry no current password.
OnSubmit plain_vault(const fs::path&) { return dialogs::vault_submit(false); }
// The folder given is where a restored company would be written.
OnSubmit restore_into(const fs::path& dir) { return dialogs::restore_submit(dir / "companies"); }
// The last argument is the folder searched for bare file names, and the one named in the messages
// about them.
OnSubmit import_into(const fs::path& dir) {
  return dialogs::import_submit(std::make_shared<FakeBooks>(), "asha", dir / "exports");
}

// Several entries carry blanks and quotes on purpose. The text "  \"/nowhere/x.xml\"  " is
// reported as /nowhere/x.xml, which shows that the path is stripped before it is opened. In the
// same way " '' " shrinks to nothing and gets the message for an empty field, not one about a file
// that cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogSubmits,
    ::testing::Values(
        // The two entries are compared before the length is.
        SubmitCase{"SevenCharactersDiffering",
                   plain_vault,
                   {{"new", "1234567"}, {"confirm", "123456"}},
                   "the two passwords differ",
                   "confirm"},
        SubmitCase{"SevenCharactersAlike",
                   plain_vault,
                   {{"new", "1234567"}, {"confirm", "1234567"}},
                   "use at least 8 characters",
                   "new"},
        SubmitCase{"NothingTypedOnAPlainFile",
                   plain_vault,
                   {{"new", ""}, {"confirm", ""}},
                   "type a password to protect this company",
                   "new"},
        SubmitCase{"RestoreOfAMissingFile",
                   restore_into,
                   {{"file", " '{dir}/none.qvbk' "}},
                   "storage: restore: No such file or directory",
                   "file"},
        SubmitCase{"ImportOfAMissingFile",
                   import_into,
                   {{"file", "  \"/nowhere/x.xml\"  "}},
                   "cannot read /nowhere/x.xml: No such file or directory",
                   "file"},
        // A bare name is looked for in the working folder, then in the exports folder.
        SubmitCase{"ImportOfAMissingBareName",
                   import_into,
                   {{"file", "nowhere-at-all.xml"}},
                   "cannot read nowhere-at-all.xml: No such file or directory (here or in {dir}/exports)",
                   "file"},
        SubmitCase{"ImportOfNothingTyped",
                   import_into,
                   {{"file", " '' "}},
                   "type the XML file's path, or the name of a file in {dir}/exports",
                   "file"},
        SubmitCase{"RebuildLeftAtNo",
                   [](const fs::path&) { return dialogs::rebuild_submit(std::make_shared<FakeBooks>(), "asha"); },
                   {{"confirm", "No"}},
                   "choose Yes to rebuild, or Esc to leave",
                   "confirm"}),
    [](const auto& info) { return info.param.name; });

// A bare name that the working folder does not hold is the exports folder's
// file of that name, when it has one; any other path stays as typed.
TEST(DialogTexts, ABareNameIsFoundInTheExportsFolder) {
  const fs::path dir = temp_dir("bare");
  const fs::path exports = dir / "exports";
  // The subfolder gets a file too, so that "sub/a.xml" does exist under exports. The check below
  // then shows that it is left alone because it has a folder part, not because nothing was found.
  fs::create_directories(exports / "sub");
  std::ofstream(exports / "books-20261202-101500.xml") << "<ENVELOPE/>";
  std::ofstream(exports / "sub" / "a.xml") << "<ENVELOPE/>";
  EXPECT_EQ(dialogs::import_path("books-20261202-101500.xml", exports), exports / "books-20261202-101500.xml");
  EXPECT_EQ(dialogs::import_path("sub/a.xml", exports), fs::path("sub/a.xml")) << "a path with a folder stays";
  // A name found nowhere comes back as typed, so a later read error can quote the user's own text.
  EXPECT_EQ(dialogs::import_path("missing.xml", exports), fs::path("missing.xml"));
  const fs::path absolute = exports / "sub" / "a.xml";
  EXPECT_EQ(dialogs::import_path(absolute.string(), exports), absolute);
  fs::remove_all(dir);
}

TEST(DialogTexts, PathsLoseBlanksAndQuotesAtTheirEnds) {
  // Blanks and the tab go first, then the quotes; the blank inside the name stays.
  EXPECT_EQ(dialogs::typed_path("  \"/tmp/a b.qvbk\"\t"), "/tmp/a b.qvbk");
  EXPECT_EQ(dialogs::typed_path("'/tmp/x'"), "/tmp/x");
  // An apostrophe inside the path is part of the name; only quotes around the whole are taken off.
  EXPECT_EQ(dialogs::typed_path("/tmp/it's"), "/tmp/it's");
  // A protected file: the current password goes along as typed, an empty new one removes the Vault.
  auto removed = dialogs::vault_submit(true)({{"current", ""}, {"new", ""}, {"confirm", ""}});
  // Leaving the new password empty is accepted here, whereas the same entries on a plain file are
  // refused.
  ASSERT_TRUE(removed);
  const auto& vault = std::get<SavedKind::Vault>(*removed);
  // An empty current password is kept as a value, distinct from none given. This submit does not
  // judge it; whether it opens the file is decided later, when the change is carried out.
  EXPECT_EQ(vault.current, std::optional<std::string>(""));
  // No new password is how the request says that the Vault is to be removed.
  EXPECT_FALSE(vault.new_);
  auto wide = dialogs::vault_submit(false)({{"new", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
                                            {"confirm", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}});
  EXPECT_TRUE(wide) << "eight characters in sixteen bytes";
}

// ---- a real company driven by keys -------------------------------------------------

class CompanyKeys : public ::testing::Test {
 protected:
  // Creates a company file on disk, lets go of it, and has the workspace open it by its path as it
  // would at a normal start. The window is shown and focused because the tests type into whatever
  // has the focus.
  void SetUp() override {
    dir_ = temp_dir("keys");
    fs::create_directories(dir_ / "companies");
    path_ = dir_ / "companies" / "acme.ledger";
    auto company = remote::testing::sample_company();
    auto made = storage::Store::create_with(path_, company, "asha", std::nullopt);
    ASSERT_TRUE(made) << made.error().text();
    // The test gives up its own hold on the store before the workspace opens the same file. A
    // second holder matters: setting a Vault password is refused while one exists.
    made->reset();
    ws_ = std::make_unique<Workspace>(dir_, "asha", std::nullopt, path_);
    build_frame(*ws_, test::router());
    ws_->resize(1280, 800);
    test::show(*ws_);
    ws_->focus_top();
    test::settle();
    // A company that failed to open leaves its reason in the status line, so that is printed.
    ASSERT_TRUE(ws_->books()) << ws_->status();
  }
  // The order matters: the workspace goes first, then the event loop runs what its end has queued,
  // and only then is the folder with its files deleted.
  void TearDown() override {
    ws_.reset();
    test::settle();
    fs::remove_all(dir_);
  }
  // Runs a Go To palette entry by typing its name.
  void go_to(std::string_view name) {
    // Alt+G opens the palette and Enter runs the entry selected after typing. The name therefore
    // has to be specific enough to select the one that is meant.
    test::press(*ws_, Qt::Key_G, Qt::AltModifier);
    test::settle();
    test::type(*ws_, name);
    test::press(*ws_, Qt::Key_Return);
    test::settle();
  }
  MasterForm* form() {
    // Only the top screen counts. A form covered by another screen gives null, as does an empty
    // stack, and tests use that to see that a form has closed.
    if (ws_->stack().empty() || ws_->stack().back().kind != ScreenKind::Form) return nullptr;
    return qobject_cast<MasterForm*>(ws_->stack().back().view.data());
  }
  void set_field(const char* key, const char* text) {
    // An assertion inside a helper ends the helper and not the test that called it. After a
    // failure here the test goes on with the field unchanged.
    ASSERT_NE(form(), nullptr);
    // The cells carry their field's key as object name.
    auto* cell = form()->findChild<Cell*>(key);
    ASSERT_NE(cell, nullptr) << key;
    cell->setText(text);
  }
  // Types each text into the next field (Enter between them) and accepts with Ctrl+A.
  void fill_and_accept(const std::vector<std::string>& texts) {
    // Typing starts wherever the focus is, so the form has to be freshly open or its first field
    // focused. An empty text types nothing and the Enter after it just moves on, which leaves that
    // field blank.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      test::type(*ws_, texts[i]);
      if (i + 1 < texts.size()) test::press(*ws_, Qt::Key_Return);
    }
    test::press(*ws_, Qt::Key_A, Qt::ControlModifier);
    // Settling twice gives work queued during the first round, such as opening the follow-up form,
    // a round of its own.
    test::settle();
    test::settle();
  }
  // Counts the direct entries of a folder. A folder that cannot be opened sets the error code and
  // counts as 0, so it does not throw for one that is missing.
  std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }

  fs::path dir_, path_;
  // Held by pointer so that the tear-down can destroy it before the folder is removed.
  std::unique_ptr<Workspace> ws_;
};

TEST_F(CompanyKeys, BacksUpRestoresAndRefusesADamagedBackup) {
  go_to("backup");
  ASSERT_FALSE(ws_->status_is_error()) << ws_->status();
  // The rest of the file name is not fixed, so only the folder and the company's part are
  // compared.
  const std::string prefix = "Backed up to " + (dir_ / "backups").string() + "/acme-";
  ASSERT_TRUE(ws_->status().starts_with(prefix)) << ws_->status();
  // Everything after the leading words is the path, which is how the test learns the name that was
  // chosen.
  const fs::path backup = ws_->status().substr(std::string_view("Backed up to ").size());
  ASSERT_TRUE(fs::exists(backup));

  // A damaged copy: one byte of the compressed company file flipped.
  const fs::path damaged = dir_ / "damaged.qvbk";
  // The damage goes into a copy because the intact backup is restored in the second half.
  fs::copy_file(backup, damaged);
  {
    // Opened for reading and writing together, which keeps the contents; opening for writing alone
    // would empty the file.
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(-40, std::ios::end);
    char byte = 0;
    f.read(&byte, 1);
    // Reading moved the position on by one, so it is set back to the same byte before writing.
    f.seekp(-40, std::ios::end);
    // An exclusive or with a value other than zero changes the byte whatever it was.
    byte = static_cast<char>(byte ^ 0x5a);
    f.write(&byte, 1);
  }
  // Counted before the attempt, so that a half-written company left behind by the refusal would
  // show.
  const std::size_t before = files_in(dir_ / "companies");
  go_to("restore");
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(ws_->title(), "Restore");
  fill_and_accept({damaged.string()});
  ASSERT_NE(form(), nullptr) << "the form stays open";
  ASSERT_TRUE(form()->message());
  EXPECT_TRUE(form()->message()->starts_with(damaged.string() + " is not a usable backup: damaged"))
      << *form()->message();
  EXPECT_EQ(files_in(dir_ / "companies"), before) << "nothing written";

  // The good one, typed in quotes with blanks around it: restored beside the original and opened.
  form()->input(0)->clear();
  test::type(*ws_, "  \"" + backup.string() + "\" ");
  test::press(*ws_, Qt::Key_A, Qt::ControlModifier);
  test::settle();
  test::settle();
  const fs::path restored = dir_ / "companies" / "acme-restored-1.ledger";
  EXPECT_EQ(ws_->status(), "Restored Acme Traders as " + restored.string());
  EXPECT_FALSE(ws_->status_is_error());
  ASSERT_EQ(ws_->stack().size(), 1u);
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);
  // The draft file takes its name from the open company file, here acme-restored-1.ledger, so it
  // tells the restored copy from the original even though both hold the same company.
  EXPECT_EQ(ws_->draft_path(), dir_ / "drafts" / "acme-restored-1.json") << "the restored file is the one open";
}

// Walks one file through the whole life of a Vault: a form-level refusal, two failures after
// submitting, success, a wrong password and removal. Each step depends on the state the one before
// it left.
TEST_F(CompanyKeys, VaultPasswordSetRefusedChangedAndRemoved) {
  // Something above the home menu is closed when the form opens.
  go_to("chart of accounts");
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Chart);
  go_to("vault password");
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(ws_->title(), "Vault Password \u00b7 a lost password cannot be recovered by anyone");
  // A plain file asks for the new password and its confirmation; once the Vault exists, a third
  // row for the current one comes with them.
  EXPECT_EQ(form()->row_count(), 2u);
  // Two screens, the home menu and the form: the chart opened above has gone.
  ASSERT_EQ(ws_->stack().size(), 2u);
  EXPECT_EQ(ws_->stack()[0].kind, ScreenKind::Home);

  fill_and_accept({"short12", "short12"});
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(form()->message(), std::optional<std::string>("use at least 8 characters"));
  // The refused entries are still in the form. Both fields are emptied and the focus goes back to
  // the first, since the helper types from the focused field on.
  form()->input(0)->clear();
  form()->input(1)->clear();
  form()->input(0)->setFocus();
  {
    // The re-keyed copy cannot be written: the company opens again unchanged.
    const fs::path blocker = storage::vault::rekey_path(path_);
    // A folder with something in it stands where the re-keyed copy would be written, so no file
    // can take that path.
    fs::create_directories(blocker / "in-the-way");
    fill_and_accept({"s3cret pass", "s3cret pass"});
    EXPECT_TRUE(ws_->status().starts_with("Vault password not changed: ")) << ws_->status();
    EXPECT_TRUE(ws_->status_is_error());
    EXPECT_TRUE(ws_->books());
    EXPECT_FALSE(storage::vault::is_vault(path_));
    // Without this the later attempts would fail for the same reason.
    fs::remove_all(blocker);
  }
  go_to("vault password");
  {
    // The store still held elsewhere: nothing changes on disk, the company stays open.
    std::shared_ptr<storage::Store> held = ws_->store();
    // The pointer taken above is a second owner of the store, which is enough to have the change
    // refused. It is dropped at the end of the block, and the same passwords then succeed.
    fill_and_accept({"s3cret pass", "s3cret pass"});
    EXPECT_EQ(ws_->status(), "Close other screens, then set the Vault password again");
    EXPECT_TRUE(ws_->books());
    EXPECT_FALSE(storage::vault::is_vault(path_));
  }
  go_to("vault password");
  fill_and_accept({"s3cret pass", "s3cret pass"});
  EXPECT_EQ(ws_->status(), "Vault password set. Keep it safe: it cannot be recovered");
  EXPECT_FALSE(ws_->status_is_error());
  EXPECT_TRUE(storage::vault::is_vault(path_));
  ASSERT_TRUE(ws_->books());
  // Setting the password closes and opens the company again, so only the home menu remains.
  ASSERT_EQ(ws_->stack().size(), 1u);
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);

  // A wrong current password: refused before the company is closed.
  go_to("vault password");
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(form()->row_count(), 3u);
  fill_and_accept({"not it at all", "n3w password", "n3w password"});
  EXPECT_EQ(ws_->status(), "wrong Vault password");
  EXPECT_TRUE(ws_->status_is_error());
  EXPECT_TRUE(ws_->books()) << "the company stays open";
  EXPECT_TRUE(ws_->company());

  // The right one with both new entries empty removes the Vault.
  go_to("vault password");
  // The two empty texts leave the new password and its confirmation blank, which asks for removal,
  // not for an empty password.
  fill_and_accept({"s3cret pass", "", ""});
  EXPECT_EQ(ws_->status(), "Vault removed; the file is no longer encrypted");
  EXPECT_FALSE(ws_->status_is_error());
  EXPECT_FALSE(storage::vault::is_vault(path_));
  ASSERT_TRUE(ws_->books());
  // Reading the company record shows that the file really is usable again, not merely marked as
  // plain.
  EXPECT_TRUE(ws_->books()->company());
}

TEST_F(CompanyKeys, CreationFormsOpenAgainAfterEachSave) {
  go_to("create group");
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(ws_->title(), "Group Creation");
  // Kept only to compare with the later form; it is not used once the first save has gone through.
  auto* first = form();
  test::type(*ws_, "Branch Offices");
  // The parent is put straight into its cell, so the test does not depend on how the list reacts
  // to typing.
  set_field("parent", "Indirect Expenses");
  test::press(*ws_, Qt::Key_A, Qt::ControlModifier);
  test::settle();
  test::settle();
  EXPECT_FALSE(ws_->status_is_error()) << ws_->status();
  EXPECT_NE(ws_->status().find("Branch Offices"), std::string::npos) << ws_->status();
  ASSERT_NE(form(), nullptr);
  EXPECT_NE(form(), first) << "a fresh form";
  EXPECT_EQ(ws_->title(), "Group Creation");
  EXPECT_EQ(form()->value(0), "");
  test::press(*ws_, Qt::Key_Escape);
  test::settle();
  // A single Escape leads home, so the fresh form took the place of the saved one and was not
  // stacked on it.
  ASSERT_EQ(ws_->stack().size(), 1u);
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);
}

// The stock group, stock category, godown and cost category forms open a fresh
// form of their kind after each save, whose "Under" list offers the record
// just saved: names typed one after another never reach the home menu's
// letters.
struct TreeFormCase {
  // The text typed into the palette to reach the form.
  std::string_view go_to;
  // The form's title, which also tells saved_tree which list to read.
  std::string_view title;
  bool under;  // the form has an "Under" list
};

// Adds a parameter to the company fixture, so each case gets the same set-up and a company file of
// its own.
class TreeForms : public CompanyKeys, public ::testing::WithParamInterface<TreeFormCase> {
 protected:
  // Reads back what was saved as pairs of name and parent's name. It asks the books and not the
  // screen, so a form that only looked right would not pass. A title it does not know gives an
  // empty list, which fails the checks that follow.
  std::vector<std::pair<std::string, std::string>> saved_tree(std::string_view title) {
    auto books = ws_->books();
    std::vector<std::pair<std::string, std::string>> out;
    // Generic because the three kinds of record have types of their own, alike in having a name,
    // an id and an optional parent.
    auto collect = [&](const auto& nodes) {
      for (const auto& n : nodes) {
        std::string parent;
        // The parent is stored as an id, so its name is looked up among the same records. A record
        // at the top level keeps the empty text.
        for (const auto& p : nodes)
          if (n.parent && p.id == *n.parent) parent = p.name;
        out.emplace_back(n.name, parent);
      }
    };
    if (title == "Stock Group Creation") collect(*books->stock_groups());
    if (title == "Stock Category Creation") collect(*books->stock_categories());
    if (title == "Godown Creation") collect(*books->godowns());
    // These have no parent, so the second half of the pair is left empty.
    if (title == "Cost Category Creation") {
      const auto categories = books->cost_categories();
      for (const auto& c : *categories) out.emplace_back(c.name, "");
    }
    return out;
  }
};

TEST_P(TreeForms, OpenAgainAfterEachSaveOfferingTheRecordJustSaved) {
  const TreeFormCase& c = GetParam();
  go_to(c.go_to);
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(ws_->title(), c.title);
  auto* first = form();
  // Typed without choosing a field first, which also checks that a form opens with its name field
  // focused.
  test::type(*ws_, "Hand Tools");
  test::press(*ws_, Qt::Key_A, Qt::ControlModifier);
  test::settle();
  test::settle();
  EXPECT_FALSE(ws_->status_is_error()) << ws_->status();
  ASSERT_NE(form(), nullptr) << "the home menu came back";
  EXPECT_NE(form(), first) << "a fresh form";
  EXPECT_EQ(ws_->title(), c.title);
  EXPECT_EQ(form()->value(0), "");
  // The next name typed goes into the fresh form, under the one just saved.
  test::type(*ws_, "Plumbing");
  // Enter moves on to the "Under" list. The name can be chosen there only if the list was read
  // again after the first save.
  if (c.under) {
    test::press(*ws_, Qt::Key_Return);
    test::type(*ws_, "Hand Tools");
  }
  test::press(*ws_, Qt::Key_A, Qt::ControlModifier);
  test::settle();
  test::settle();
  EXPECT_FALSE(ws_->status_is_error()) << ws_->status();
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(ws_->title(), c.title);
  const auto saved = saved_tree(c.title);
  // Compares name and parent together, so a record saved under the wrong parent counts as missing.
  auto has = [&](std::string name, std::string parent) {
    return std::ranges::find(saved, std::pair{name, parent}) != saved.end();
  };
  // The first record was accepted with its "Under" field untouched and must therefore be at the
  // top level.
  EXPECT_TRUE(has("Hand Tools", "")) << c.title;
  EXPECT_TRUE(has("Plumbing", c.under ? "Hand Tools" : "")) << c.title;
  test::press(*ws_, Qt::Key_Escape);
  test::settle();
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);
}

// Test names may not hold blanks, so "Stock Group Creation" becomes StockGroupCreation.
INSTANTIATE_TEST_SUITE_P(Forms, TreeForms,
                         ::testing::Values(TreeFormCase{"create stock group", "Stock Group Creation", true},
                                           TreeFormCase{"create stock category", "Stock Category Creation", true},
                                           TreeFormCase{"create godown", "Godown Creation", true},
                                           TreeFormCase{"create cost category", "Cost Category Creation", false}),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : info.param.title)
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

TEST_F(CompanyKeys, ChartRowAltersUnderItsLockAndReleasesIt) {
  test::press(*ws_, Qt::Key_H, Qt::AltModifier);
  test::settle();
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Chart);
  test::type(*ws_, "Cash");
  auto* list = ws_->stack().back().view->findChild<PickList*>();
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(list->visible().empty());
  // Confirms that typing selected a ledger and not a group; on any other row Enter would not lead
  // to the ledger form tested here.
  ASSERT_TRUE(std::holds_alternative<core::LedgerId>(list->row<lists::ChartRow>(*list->selected()).target));
  test::press(*ws_, Qt::Key_Return);
  test::settle();
  ASSERT_NE(form(), nullptr) << ws_->status();
  EXPECT_EQ(ws_->title(), "Ledger Alteration");
  EXPECT_EQ(form()->value(0), "Cash");
  // Opening the alteration form took exactly one claim, on the ledger being altered.
  ASSERT_EQ(ws_->claims().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<engine::Lock::Ledger>(ws_->claims()[0].second.v));
  // Another user cannot take it meanwhile.
  const auto id = std::get<engine::Lock::Ledger>(ws_->claims()[0].second.v);
  // Asked of the books themselves under another name, so it shows that the lock is real and not
  // just noted in the workspace.
  EXPECT_FALSE(ws_->books()->lock(engine::Lock{id}, "ravi"));

  test::press(*ws_, Qt::Key_Escape);
  test::settle();
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Chart) << "the chart returns";
  EXPECT_TRUE(ws_->claims().empty());
  // The other user now gets the lock, so closing the form gave it up in the books as well as in
  // the workspace's own list.
  EXPECT_TRUE(ws_->books()->lock(engine::Lock{id}, "ravi")) << "released";
}

TEST_F(CompanyKeys, LedgerCreatedFromAVoucherScreenHandsItsNameBack) {
  // A bare widget will do as the voucher screen; it is only recognised again by its address.
  auto* entry = new QWidget();
  ws_->push(Screen{.kind = ScreenKind::Voucher, .view = entry, .title = [] { return std::string("Payment"); }});
  std::vector<std::string> received;
  // The function is to be called with the saved ledger's name. It writes to a local list by
  // reference, which is fine because the save happens within this test.
  ws_->open_ledger_creation_for("Rent", [&](const std::string& name) { received.push_back(name); });
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(ws_->title(), "Ledger Creation");
  EXPECT_EQ(form()->value(0), "Rent");
  set_field("group", "Indirect Expenses");
  form()->accept();
  test::settle();
  test::settle();
  // The form has closed and the voucher screen is on top again, where a plain creation form would
  // have opened anew.
  ASSERT_EQ(ws_->stack().back().view, entry) << ws_->status();
  EXPECT_EQ(received, std::vector<std::string>{"Rent"});
  EXPECT_FALSE(ws_->status_is_error()) << ws_->status();

  // A plain ledger form over the same screen opens again after its save and hands nothing back.
  ws_->create_ledger();
  form()->input(0)->setText("Electricity");
  set_field("group", "Indirect Expenses");
  form()->accept();
  test::settle();
  test::settle();
  EXPECT_EQ(ws_->title(), "Ledger Creation");
  // Still the one name from before, so the function given to the earlier form was not kept for
  // this one.
  EXPECT_EQ(received.size(), 1u);
}

// A file whose voucher the books refuse: the form says, as the import's
// summary, which voucher was refused and why, with the masters that the run
// created and found, and stays open on the file.
TEST_F(CompanyKeys, ARefusedImportSaysWhichVoucherAndWhatItCreated) {
  const fs::path file = dir_ / "refused.xml";
  {
    std::ofstream out(file);
    // The voucher has -100.00 for Rent against 90.00 for Cash, which leaves the 10.00 that the
    // message reports. Cash is already in the books and Rent is not, hence one master found and
    // one ledger created.
    out << "<ENVELOPE><BODY><IMPORTDATA><REQUESTDATA>"
           "<LEDGER NAME=\"Cash\"><PARENT>Cash-in-Hand</PARENT></LEDGER>"
           "<LEDGER NAME=\"Rent\"><PARENT>Indirect Expenses</PARENT></LEDGER>"
           "<VOUCHER VCHTYPE=\"Payment\"><DATE>20261209</DATE><VOUCHERNUMBER>3</VOUCHERNUMBER>"
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-100.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>90.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
           "</VOUCHER></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
  }
  go_to("import xml");
  ASSERT_NE(form(), nullptr);
  fill_and_accept({file.string()});
  ASSERT_NE(form(), nullptr) << "the form stays open: " << ws_->status();
  EXPECT_EQ(ws_->title(), "Import XML");
  EXPECT_EQ(form()->message(), std::optional<std::string>("No voucher was imported: Payment 3 of 9-Dec-2026: "
                                                          "debits and credits differ by 10.00; created 1 ledgers; "
                                                          "1 master(s) already existed"));
  // The message is also read from the label, since a text kept by the form but not shown would
  // help nobody.
  auto* line = form()->findChild<QLabel*>("form_message");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text().toStdString(), *form()->message());
  auto ledgers = ws_->books()->ledgers();
  ASSERT_TRUE(ledgers);
  // Rent stays in the books although the voucher was refused: masters are created before the
  // vouchers and are not taken back.
  EXPECT_TRUE(std::ranges::any_of(*ledgers, [](const auto& l) { return l.input.name == "Rent"; }));
  // The range runs from 1 April 2026 to 31 March 2027 and so takes in the voucher's date, 9
  // December 2026.
  EXPECT_TRUE(
      ws_->books()->vouchers_between(*core::Date::from_ymd(2026, 4, 1), *core::Date::from_ymd(2027, 3, 31))->empty());
}

// A file with a problem posts nothing, and the message names the problem
// with its date as the program shows dates, and what the run created and
// found: here a bare name typed, the file being in the exports folder.
TEST_F(CompanyKeys, AnImportWithAProblemSaysWhatItKept) {
  // Nothing has been exported in this test, so the folder is made here.
  fs::create_directories(dir_ / "exports");
  {
    std::ofstream out(dir_ / "exports" / "acme-traders-20261202-101500.xml");
    // The amount "-12x" cannot be read as a number. That is a problem found in the file itself,
    // unlike a voucher that can be read but that the books refuse.
    out << "<ENVELOPE><BODY><IMPORTDATA><REQUESTDATA>"
           "<LEDGER NAME=\"Cash\"><PARENT>Cash-in-Hand</PARENT></LEDGER>"
           "<LEDGER NAME=\"Rent\"><PARENT>Indirect Expenses</PARENT></LEDGER>"
           "<VOUCHER VCHTYPE=\"Payment\"><DATE>20261202</DATE><VOUCHERNUMBER>1</VOUCHERNUMBER>"
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-12x</AMOUNT></ALLLEDGERENTRIES.LIST>"
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>12.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
           "</VOUCHER></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
  }
  go_to("import xml");
  ASSERT_NE(form(), nullptr);
  // Only the name is typed, so the file is found through the exports folder and not through the
  // working folder.
  fill_and_accept({"acme-traders-20261202-101500.xml"});
  ASSERT_NE(form(), nullptr) << "the form stays open: " << ws_->status();
  EXPECT_EQ(form()->message(),
            std::optional<std::string>("Nothing posted. 1 problem(s), first: Payment 1 dated 2-Dec-2026: \"-12x\" is "
                                       "not a number; created 1 ledgers; 1 master(s) already existed"));
  auto ledgers = ws_->books()->ledgers();
  ASSERT_TRUE(ledgers);
  EXPECT_TRUE(std::ranges::any_of(*ledgers, [](const auto& l) { return l.input.name == "Rent"; }));
}

// A path field takes the rest of its row; a pick list is as wide as its
// longest name as far as the window leaves room, and cuts a name only then.
TEST_F(CompanyKeys, PathFieldsAndPickListsTakeTheRoomThereIs) {
  // The widths checked below depend on the window, so its size is set here again.
  ws_->resize(1280, 800);
  test::settle();
  for (const char* command : {"import xml", "restore"}) {
    SCOPED_TRACE(command);
    go_to(command);
    ASSERT_NE(form(), nullptr);
    auto* file = form()->findChild<Cell*>("file");
    ASSERT_NE(file, nullptr);
    // The cell's right edge is converted to the form's coordinates, because the cell may sit
    // inside other widgets and its own position would not compare with the form's width.
    const int right = file->mapTo(form(), QPoint(file->width(), 0)).x();
    EXPECT_GT(file->width(), 600);
    EXPECT_GT(right, form()->width() - 40) << "to the end of its row";
    // Leaves the form, so that the next command starts from the home menu.
    test::press(*ws_, Qt::Key_Escape);
    test::settle();
  }
  const std::string longest = "Mysore Steel and Engineering Works Private Limited, Peenya";
  auto names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{longest, "Cash"});
  // No submit and no follow-up are given, as this form is only looked at and never accepted.
  ws_->open_form("Party", {Field{.key = "party", .label = "Party", .kind = Kind::Choice{names}}}, nullptr, nullptr);
  test::settle();
  ASSERT_NE(form(), nullptr);
  auto* list = form()->findChild<ChoiceList*>();
  ASSERT_NE(list, nullptr);
  // Gives the text of the list's first label that begins with "Mysore", or an empty text when none
  // does. It settles first, so that a resize has reached the labels.
  auto shown = [&] {
    test::settle();
    for (auto* l : list->findChildren<QLabel*>())
      if (l->text().startsWith("Mysore")) return l->text().toStdString();
    return std::string();
  };
  EXPECT_GT(list->width(), kChoiceListWidth);
  // With enough room the list gets precisely the width it asks for, more than the minimum, and the
  // name appears in full.
  EXPECT_EQ(list->width(), list->wanted_width());
  EXPECT_EQ(shown(), longest);
  ws_->resize(900, 800);  // the form's fields leave less room than the name asks for
  EXPECT_LT(list->width(), list->wanted_width());
  EXPECT_GE(list->width(), kChoiceListWidth);
  // In the narrow window the end of the name is cut and marked with an ellipsis, while its
  // beginning stays readable. The list still does not go below its minimum width.
  EXPECT_TRUE(shown().ends_with("\u2026")) << shown();
  EXPECT_TRUE(shown().starts_with("Mysore Steel")) << shown();
}

TEST_F(CompanyKeys, ExportsImportsRebuildsAndPrints) {
  go_to("export xml");
  EXPECT_FALSE(ws_->status_is_error()) << ws_->status();
  const std::string prefix = "Exported masters and vouchers to " + (dir_ / "exports").string() + "/acme-traders-";
  EXPECT_TRUE(ws_->status().starts_with(prefix)) << ws_->status();

  // The file just written imports again: every master is found already there.
  const std::string exported = ws_->status().substr(std::string_view("Exported masters and vouchers to ").size());
  go_to("import xml");
  ASSERT_NE(form(), nullptr);
  EXPECT_EQ(ws_->title(), "Import XML");
  fill_and_accept({" '" + exported + "'"});
  // No voucher has been posted yet at this point, so the exported file holds masters alone and the
  // count is 0.
  EXPECT_TRUE(ws_->status().starts_with("Imported 0 voucher(s)")) << ws_->status();
  EXPECT_FALSE(ws_->status_is_error());
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);

  {
    // Again, watching the window while the import holds the interface thread:
    // "Importing {file}…" is painted before it runs, and a key that arrives
    // meanwhile (Alt+G, the palette) is dropped rather than acted on after it.
    go_to("import xml");
    ASSERT_NE(form(), nullptr);
    auto* line = form()->findChild<QLabel*>("form_message");
    ASSERT_NE(line, nullptr);
    // Sits as an event filter on two objects, the window and the form's message label, and tells
    // them apart by comparing with the window.
    struct Watch : QObject {
      QWidget* window = nullptr;
      std::vector<std::string> painted;
      bool busy_cursor = false;
      int keys_arrived = 0;  // at the window, after they were posted
      bool eventFilter(QObject* o, QEvent* e) override {
        // Counts the key on its arrival at the window, before anything could act on it.
        if (o == window && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_G)
          ++keys_arrived;
        if (o != window && e->type() == QEvent::Paint) {
          // The cast holds because the label is the only watched object besides the window.
          painted.push_back(static_cast<QLabel*>(o)->text().toStdString());
          // The flag makes the keys go out once, at the first such paint with the busy cursor
          // showing, even if the label is painted again.
          if (painted.back().starts_with("Importing ") && !busy_cursor) {
            busy_cursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
            // Posted and not sent, so the key waits in the queue while the import holds the
            // thread. Qt takes ownership of a posted event, which is why it is made with new.
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_G, Qt::AltModifier));
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_G, Qt::AltModifier));
          }
        }
        // Lets the event go on to its target; the filter only watches.
        return false;
      }
    } watch;
    // Set before the filters are installed, since the filter casts whatever is not the window to a
    // label.
    watch.window = ws_.get();
    line->installEventFilter(&watch);
    ws_->installEventFilter(&watch);
    fill_and_accept({exported});
    test::settle();
    EXPECT_TRUE(ws_->status().starts_with("Imported 0 voucher(s)")) << ws_->status();
    // Stops here if nothing was painted, as the first entry is read next.
    ASSERT_FALSE(watch.painted.empty());
    // The first text painted is already the notice, so it was on the screen before the import
    // began.
    EXPECT_EQ(watch.painted.front(), "Importing " + exported + "\u2026");
    EXPECT_TRUE(watch.busy_cursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is given back";
    EXPECT_EQ(watch.keys_arrived, 0) << "the key typed during the import was dropped";
    EXPECT_FALSE(ws_->palette_open());
    ws_->removeEventFilter(&watch);
    EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);
  }

  // The sample draft carries ids that need not match this company, so its voucher type and both
  // ledgers are replaced by ones looked up here by name.
  core::voucher::VoucherDraft draft = remote::testing::sample_draft(250);
  auto types = ws_->books()->voucher_types();
  ASSERT_TRUE(types);
  for (const auto& t : *types)
    if (t.name == "Payment") draft.voucher_type = t.id;
  auto rent = ws_->books()->groups();
  ASSERT_TRUE(rent);
  core::GroupId expenses{};
  for (const auto& g : *rent)
    if (g.name == "Indirect Expenses") expenses = g.id;
  // Creates Rent straight through the books; the import earlier in this test brought no such
  // ledger.
  auto ledger = ws_->books()->create_ledger(core::ledger::LedgerInput::new_("Rent", expenses), "asha");
  ASSERT_TRUE(ledger) << ledger.error().text();
  auto ledgers = ws_->books()->ledgers();
  ASSERT_TRUE(ledgers);
  for (const auto& l : *ledgers)
    if (l.input.name == "Cash") draft.entries[1].ledger = l.id;
  draft.entries[0].ledger = *ledger;
  // Gives the rebuild something to work on and the printing below a voucher to print.
  auto posted = ws_->books()->post_voucher(draft, "asha");
  ASSERT_TRUE(posted) << posted.error().text();

  // Balances rebuilt through the form: consistent books had nothing wrong.
  go_to("rebuild balances");
  ASSERT_NE(form(), nullptr);
  // The form starts at No, so accepting it untouched rebuilds nothing; the Yes has to be chosen.
  EXPECT_EQ(form()->value(0), "No");
  set_field("confirm", "Yes");
  test::press(*ws_, Qt::Key_A, Qt::ControlModifier);
  test::settle();
  test::settle();
  // The one posted voucher had kept the balances correct, so the rebuild finds no day to put
  // right.
  EXPECT_EQ(ws_->status(), "Balances rebuilt from the journal; 0 ledger-day(s) were wrong");
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);

  ::setenv("QUORVANTIS_NO_OPEN", "1", 1);
  ws_->print_voucher(posted->id);
  EXPECT_FALSE(ws_->status_is_error()) << ws_->status();
  EXPECT_TRUE(ws_->status().starts_with("Printed to " + (dir_ / "exports").string() + "/")) << ws_->status();
  // An id that was never given out, as this company has a single voucher. The failure is reported
  // in the status line and does not end the program.
  ws_->print_voucher(core::VoucherId{999});
  EXPECT_TRUE(ws_->status().starts_with("Print failed: ")) << ws_->status();
  EXPECT_TRUE(ws_->status_is_error());
}

}  // namespace
}  // namespace ui::workspace
