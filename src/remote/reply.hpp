#pragma once
// The reply to one remote call: a JSON object of exactly one member, "Ok"
// holding the operation's result value or "Err" holding its `BooksError`.
//
//   auto body = remote::write_reply(remote::dispatch(*store, call));   // server
//   auto back = remote::read_reply(*core::json::parse(body));          // desktop
//   if (back && *back && !remote::has_ok_form("voucher", **back)) ...  // wrong shape

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "engine/books_error.hpp"

namespace remote {

// The outcome of one call: the result's JSON value, or the books error.
using Outcome = engine::BooksResult<core::json::Json>;

// {"Ok": value} or {"Err": error}.
core::json::Json encode_reply(const Outcome& outcome);

// The compact reply text. A value that cannot be written as JSON text (a text
// that is not UTF-8) turns the outcome into `Storage` "encoding reply: {}";
// `outcome` is updated so that the caller reports what was really sent.
std::string write_reply(Outcome& outcome);

// Reads an envelope: one object whose only member is "Ok" (any value) or
// "Err" (a `BooksError` in its JSON form). Whether an "Ok" value has the form
// of its method is `has_ok_form`'s question.
// The texts of an "Err" are read with every control character (ESC, BEL,
// CR, LF, the C1 range ...) replaced by a blank.
core::json::Result<Outcome> read_reply(const core::json::Json& j);

// A body read as one JSON value followed by nothing but whitespace, as
// core::json::parse reads it, except that a NUL byte anywhere is a fault
// too (the parser would take it for the end of the text and ignore what
// follows).
core::json::Result<core::json::Json> parse_body(std::string_view text);

// Whether `value` has the form of the "Ok" value of `method`: null for the
// operations that return nothing, an integer for ids, thousandths and counts,
// a string or null for next_voucher_number, a string for ledger_balance, an
// object for the record methods and report, an array for the list methods, a
// one-member object of "Ok" or "Err" (an array of texts) for einvoice and
// ewaybill, and any value for gstr1_json and gstr3b_json. False for a name that
// is no method.
bool has_ok_form(std::string_view method, const core::json::Json& value);

}  // namespace remote
