#pragma once
// A stored voucher read straight from the compact JSON text that the books
// store writes for it (`json::dump_compact(encode(v))`), without building a
// JSON document: the fast path of the long reads of the books (the vouchers
// of a period, the return invoices), where building the document and its
// many small allocations is most of the time. And that text written the same
// way, without the document: the posting of a batch writes one per voucher.
//
// Only the exact form the writer gives is read: keys in their order, no
// white space, no unknown key, integers as plain digits, strings without
// `\u` escapes. A text of any other form, or one whose values do not read,
// gives nothing: the caller then reads it through the JSON layer
// (`json::read_text<Voucher>`), which reads every form it accepts and gives
// the error of a damaged one. Whatever this reader gives is the voucher that
// `json::read_text<Voucher>` gives for the same text.
//
//   auto v = core::voucher::read_compact(body);
//   if (!v) { auto full = core::json::read_text<core::voucher::Voucher>(body); ... }
//
// `write_compact(v)` is byte for byte `json::dump_compact(json::write(v))`:
// the texts of plain ASCII are written directly, in the writer's key order
// and escapes; a voucher with any other byte in a text goes through the JSON
// layer (which also replaces a sequence that is not well-formed UTF-8).

#include <optional>
#include <string>
#include <string_view>

#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"

namespace core::voucher {

std::optional<Voucher> read_compact(std::string_view text);

std::string write_compact(const Voucher& v);

// A ledger's definition (`ledger::LedgerInput`) read the same way from the
// compact text the store writes for it, with no bank details and no TDS
// nature set (those go through the JSON layer): whatever it gives is what
// `json::read_text<ledger::LedgerInput>` gives for the text; nothing for a
// text of any other form.
std::optional<ledger::LedgerInput> read_compact_ledger(std::string_view text);
// A stock item's definition read the same way.
std::optional<inventory::StockItemInput> read_compact_item(std::string_view text);

}  // namespace core::voucher
