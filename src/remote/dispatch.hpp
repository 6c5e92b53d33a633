#pragma once
// Runs one remote call on a `Books` object: the books server's bridge from the
// wire to a company's store.
//
//   remote::Outcome out = remote::dispatch(*store, call);   // {"Ok": value} / {"Err": error}
//   remote::ReplyText reply = remote::dispatch_reply(*store, call);   // the server's reply text

#include <functional>
#include <optional>
#include <string>

#include "engine/books.hpp"
#include "remote/call.hpp"
#include "remote/reply.hpp"

namespace remote {

// Calls the `Books` operation of the call's name with its arguments, adding
// nothing, and returns the operation's error unchanged. The result becomes its
// JSON value: null for an operation that returns nothing; an integer for ids,
// thousandths and counts; the number text or null for next_voucher_number;
// decimal text for ledger_balance; the document itself for gstr1_json and
// gstr3b_json; {"Ok": document} or {"Err": [problems]} for einvoice and
// ewaybill; the JSON form of the record or list otherwise. A result that
// cannot be turned into JSON gives `Storage` "encoding reply: {}".
Outcome dispatch(engine::Books& books, const Call& call);

// The compact reply text of a call, the text write_reply(dispatch(books,
// call)) gives, written from the operation's result without a JSON value of
// the whole reply: a list is written element by element, each element's
// record freed once it is written, so that a large answer costs little more
// than its text. `error` is the books error the reply carries, if any.
struct ReplyText {
  std::string text;
  std::optional<engine::BooksError> error;
};
//
// `feed`, when given, hands the vouchers of vouchers_between(from, to) one at
// a time in the same order (false from `each` stops it) and is used for that
// call in place of the books' list: a books store reads them as it hands
// them out, so the answer is written without the whole list in memory.
using VoucherFeed = std::function<engine::BooksResult<void>(core::Date from, core::Date to,
                                                            const std::function<bool(engine::Books::Voucher&&)>& each)>;
ReplyText dispatch_reply(engine::Books& books, const Call& call, const VoucherFeed& feed = {});

}  // namespace remote
