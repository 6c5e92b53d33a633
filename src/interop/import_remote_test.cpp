// The import through the remote books client against the real books server
// program: the calls it makes do not grow with the file, and the request that
// posts the vouchers is measured exactly and refused above the limit before
// anything is posted.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "interop/counting_books_test.hpp"
#include "interop/generated_file_test.hpp"
#include "interop/import.hpp"
#include "interop/interop_fixture_test.hpp"
#include "interop/post_body.hpp"
#include "remote/call.hpp"
#include "remote/client.hpp"
#include "remote/fake_http_test.hpp"
#include "remote/server_program_test.hpp"

namespace interop::import {
namespace {

namespace fs = std::filesystem;
using engine::BooksResult;
using testing::CountingBooks;

// The server is started with this token and the client presents the same one.
const std::string kServerToken = "interop-t0ken";

std::string in_envelope(std::string_view body) { return "<ENVELOPE><BODY>" + std::string(body) + "</BODY></ENVELOPE>"; }

// 1,000 ledgers under the new company's groups and a few vouchers among them.
std::string thousand_ledgers() {
  // The remainder of the number by 4 picks the group, so L2, L6 and so on are expenses and L3, L7
  // and so on are bank accounts. The vouchers below rely on this order.
  static const char* kGroups[] = {"Sundry Debtors", "Sundry Creditors", "Indirect Expenses", "Bank Accounts"};
  std::string x;
  for (int i = 0; i < 1000; ++i)
    x += "<LEDGER NAME=\"L" + std::to_string(i) + "\"><PARENT>" + kGroups[i % 4] + "</PARENT></LEDGER>";
  // Payment i moves 10.00 from bank ledger 4i+3 to expense ledger 4i+2, ending at L119 and L118.
  // The dates run from 1 to 30 April, with a zero put before the days 1 to 9.
  for (int i = 0; i < 30; ++i)
    x += "<VOUCHER VCHTYPE=\"Payment\"><DATE>202604" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) +
         "</DATE><ALLLEDGERENTRIES.LIST><LEDGERNAME>L" + std::to_string(4 * i + 2) +
         "</LEDGERNAME><AMOUNT>-10.00</AMOUNT></ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>L" +
         std::to_string(4 * i + 3) + "</LEDGERNAME><AMOUNT>10.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>";
  return in_envelope(x);
}

// Tests that need the server call serve_sample_company first; the others work on local stores and
// leave both members empty.
class ImportRemote : public testing::InteropFixture {
 protected:
  // The sample company as "acme" in the books server program started on this
  // test's folder, and a client of it in `remote`.
  void serve_sample_company() {
    // Proxy settings in the environment could send the client's requests elsewhere than to the
    // local server.
    remote::testing::clear_proxy_environment();
    fs::create_directories(dir.path() / "companies");
    auto co = storage::testing::sample_company();
    // The company file has to exist before the server is started on the folder. The result is not
    // kept, so nothing here holds on to the store while the server works on it.
    ASSERT_TRUE(storage::Store::create_with(dir.path() / "companies" / "acme.ledger", co, "admin", std::nullopt));
    server.emplace(QV_SERVER_PROGRAM, dir.path(), kServerToken);
    remote = remote::client::RemoteBooks::connect(server->address(), kServerToken, "acme");
  }

  // Declared in this order so that the client goes before the server it talks to.
  std::optional<remote::testing::ServerProgram> server;
  std::shared_ptr<remote::client::RemoteBooks> remote;
};

TEST_F(ImportRemote, ThousandLedgersThroughTheServerTakeOneListCallPerKind) {
  // An ASSERT inside a helper returns from the helper alone. This wrapper stops the test too,
  // which would otherwise go on with an empty client.
  ASSERT_NO_FATAL_FAILURE(serve_sample_company());
  CountingBooks books(*remote);

  auto r = import(books, thousand_ledgers(), "asha");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->summary(), "Imported 30 voucher(s); created 1000 ledgers; 0 master(s) already existed");
  EXPECT_EQ(books.calls["create_ledger"], 1000);
  // Creating a ledger takes one call each, 1000 in all. Every other kind of call has to occur
  // exactly once, whatever the number of ledgers, and the bound on their sum limits how many kinds
  // there may be.
  int others = 0;
  for (const auto& [name, n] : books.calls) {
    if (name == "create_ledger") continue;
    others += n;
    EXPECT_EQ(n, 1) << name;  // every list is read once, and vouchers are posted in one call
  }
  EXPECT_LE(others, 20);
  EXPECT_EQ(books.calls["post_vouchers"], 1);
  EXPECT_EQ(remote->ledgers()->size(), 1001u);  // with Cash
}

// The books server's refusal of a voucher reaches the import whole: it names
// the voucher as the file does, as a local import's refusal does.
TEST_F(ImportRemote, AVoucherThatTheServerRefusesIsNamedAsTheFileNamesIt) {
  ASSERT_NO_FATAL_FAILURE(serve_sample_company());
  // Rent is debited with 100.00 (a negative amount in the file) and Cash is credited with the
  // given amount. A credit of 90.00 therefore leaves debits less credits at 10.00, the difference
  // named in the refusal.
  auto payment = [](std::string_view number, std::string_view cash) {
    return "<VOUCHER VCHTYPE=\"Payment\"><DATE>20261209</DATE><VOUCHERNUMBER>" + std::string(number) +
           "</VOUCHERNUMBER><ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-100.00</AMOUNT>"
           "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>" +
           std::string(cash) + "</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>";
  };
  auto r = import(*remote,
                  in_envelope("<LEDGER NAME=\"Rent\"><PARENT>Indirect Expenses</PARENT></LEDGER>" +
                              payment("P-1", "100.00") + payment("P-2", "90.00")),
                  "asha");
  ASSERT_FALSE(r);
  // This has to be a refusal and not a list of problems: both vouchers can be read and resolved,
  // and the imbalance comes to light on posting.
  ASSERT_NE(r.error().refused(), nullptr) << r.error().text();
  EXPECT_EQ(r.error().text(),
            "No voucher was imported: Payment P-2 of 9-Dec-2026: debits and credits differ by 10.00; "
            "created 1 ledgers; 0 master(s) already existed");
  // P-1 balances and would be accepted alone. It is absent because the batch is kept whole or not
  // at all, whereas the Rent ledger stays.
  EXPECT_TRUE(remote->vouchers_between(testing::day(2026, 4, 1), testing::day(2027, 3, 31))->empty());
}

// Optional and Cancelled vouchers come in through the books server as through
// a local file: posted in the one batch, the cancelled one then cancelled by
// the importing user.
TEST_F(ImportRemote, OptionalAndCancelledVouchersKeepTheirStatusThroughTheServer) {
  ASSERT_NO_FATAL_FAILURE(serve_sample_company());
  CountingBooks books(*remote);
  auto payment = [](std::string_view number, std::string_view marks) {
    return "<VOUCHER VCHTYPE=\"Payment\"><DATE>20261209</DATE><VOUCHERNUMBER>" + std::string(number) +
           "</VOUCHERNUMBER>" + std::string(marks) +
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-100.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>100.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
           "</VOUCHER>";
  };
  auto r = import(books,
                  in_envelope("<LEDGER NAME=\"Rent\"><PARENT>Indirect Expenses</PARENT></LEDGER>" + payment("P-1", "") +
                              payment("P-2", "<ISCANCELLED>Yes</ISCANCELLED><VOUCHERSTATUS>Cancelled</VOUCHERSTATUS>") +
                              payment("P-3", "<ISOPTIONAL>Yes</ISOPTIONAL><VOUCHERSTATUS>Optional</VOUCHERSTATUS>")),
                  "asha");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->summary(), "Imported 3 voucher(s); created 1 ledgers; 0 master(s) already existed");
  EXPECT_EQ(books.calls["post_vouchers"], 1);
  // One call for the one cancelled voucher, apart from the batch that posted all three.
  EXPECT_EQ(books.calls["cancel_voucher"], 1);
  const auto vouchers = *remote->vouchers_between(testing::day(2026, 12, 1), testing::day(2026, 12, 31));
  std::string got;
  for (const auto& v : vouchers) got += v.number + " " + std::to_string(int(v.draft.status)) + " ";
  // The numbers are the status values: 0 for an ordinary voucher, 1 for Optional and 2 for
  // Cancelled. The order is that of the file.
  EXPECT_EQ(got, "P-1 0 P-2 2 P-3 1 ");
  ASSERT_EQ(vouchers.size(), 3u);
  const auto history = *remote->voucher_history(vouchers[1].id);
  ASSERT_FALSE(history.empty());
  // The last revision has to be the cancellation, made in the name passed to the import and
  // carried through the server.
  EXPECT_EQ(history.back().kind, engine::audit::RevisionKind::Cancelled);
  EXPECT_EQ(history.back().user, "asha");
}

// The size is worked out apart from the request itself, so the two have to change together. A
// difference of one byte would shift the limit at which an import is refused.
TEST_F(ImportRemote, PostBodySizeIsTheClientsRequestToTheByte) {
  auto s = company("from.ledger");
  populate(*s);
  std::vector<core::voucher::VoucherDraft> drafts;
  const auto vouchers = s->vouchers_between(testing::day(2026, 4, 1), testing::day(2027, 3, 31));
  ASSERT_TRUE(vouchers.has_value());
  for (const auto& v : *vouchers) drafts.push_back(v.draft);
  ASSERT_GE(drafts.size(), 7u);
  // The names cover what changes a JSON string's length: nothing special, quotes and a backslash
  // that need escapes, multibyte UTF-8, and an empty text.
  for (std::string by : {"asha", "a \"quoted\" \\ name", "\xe0\xa4\x85\xe0\xa4\xb6\xe0\xa4\xbe", ""}) {
    // No voucher, one voucher and all of them cover the empty list, the list without separators
    // and the list with them.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, drafts.size()}) {
      std::vector<core::voucher::VoucherDraft> some(drafts.begin(), drafts.begin() + static_cast<long>(n));
      EXPECT_EQ(post_vouchers_body_size(some, by), remote::write_call(remote::calls::PostVouchers{some, by}).size())
          << n << " vouchers by " << by;
    }
  }
}

TEST_F(ImportRemote, PostingAboveTheLimitIsRefusedBeforeAnythingIsPosted) {
  const std::string xml = interop::testing::generated_file({.groups = 10, .ledgers = 20, .vouchers = 40});
  auto vouchers = [](storage::Store& s) {
    return s.vouchers_between(testing::day(2026, 4, 1), testing::day(2027, 3, 31))->size();
  };
  auto small = full_company("small.ledger");
  // The last argument is the limit in bytes, set far below what 40 vouchers need.
  auto refused = import(*small, xml, "asha", ImportOptions{1000});
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().problems());
  ASSERT_EQ(refused.error().problems()->size(), 1u);
  const std::string& problem = refused.error().problems()->front();
  const std::string head = "vouchers: posting the 40 vouchers takes a request of ";
  ASSERT_TRUE(problem.starts_with(head)) << problem;
  EXPECT_TRUE(
      problem.ends_with(" bytes, more than the books server's limit of 1000 bytes; import them in smaller files"))
      << problem;
  EXPECT_EQ(vouchers(*small), 0u);
  // The conversion stops at the first character that is no digit, so it yields the exact request
  // size that the message states. The next two runs use it as their limit.
  const uint64_t size = std::stoull(problem.substr(head.size()));

  // Each run gets a new company, as masters and vouchers left by an earlier one would be found
  // again. A limit one byte short refuses, and a limit equal to the size lets the posting through.
  auto below = full_company("below.ledger");
  auto one_less = import(*below, xml, "asha", ImportOptions{size - 1});
  ASSERT_FALSE(one_less);
  EXPECT_NE(one_less.error().text().find(std::to_string(size) + " bytes, more than"), std::string::npos);
  EXPECT_EQ(vouchers(*below), 0u);

  auto exact = full_company("exact.ledger");
  auto fits = import(*exact, xml, "asha", ImportOptions{size});
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->vouchers, 40u);
  EXPECT_EQ(vouchers(*exact), 40u);
}

// Without options the import takes the limit its books tell: none from a
// store, the server's from books that pass on to a server's client.
TEST_F(ImportRemote, TheLimitIsTheOneTheBooksTell) {
  const std::string xml = interop::testing::generated_file({.groups = 10, .ledgers = 20, .vouchers = 40});
  // Only the limit is replaced; the other calls go on to the wrapped store.
  class Limited final : public engine::testing::ForwardingBooks {
   public:
    using ForwardingBooks::ForwardingBooks;
    std::optional<uint64_t> limit;
    std::optional<uint64_t> max_request_bytes() const override { return limit; }
  };
  auto small = full_company("small.ledger");
  Limited books(small);
  books.limit = 1000;
  auto refused = import(books, xml, "asha");
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().problems());
  EXPECT_TRUE(refused.error().problems()->front().ends_with(
      " bytes, more than the books server's limit of 1000 bytes; import them in smaller files"))
      << refused.error().text();
  EXPECT_EQ(small->vouchers_between(testing::day(2026, 4, 1), testing::day(2027, 3, 31))->size(), 0u);

  // The same store is used again. The refused run posted no voucher, so all 40 can still go in
  // now, with the masters possibly there already.
  books.limit = engine::kMaxRequestBytes;
  auto fits = import(books, xml, "asha");
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->vouchers, 40u);

  EXPECT_FALSE(full_company("plain.ledger")->max_request_bytes().has_value());
  // No server is started in this test, so the client has to know its limit without asking. The
  // number is 256 times 1024 times 1024.
  EXPECT_EQ(remote::client::RemoteBooks::connect("http://127.0.0.1:9", "t", "acme")->max_request_bytes(),
            std::optional<uint64_t>(268435456));
}

}  // namespace
}  // namespace interop::import
