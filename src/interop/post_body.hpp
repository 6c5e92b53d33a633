#pragma once
// The size of the request that posts an import's vouchers through the remote
// books client. The client sends a call as its JSON form written indented; a
// books server reads request bodies of at most engine::kMaxRequestBytes and
// refuses larger ones whole, so the import checks the size against the limit
// its books tell (Books::max_request_bytes) before it posts.
//
//   if (auto limit = books.max_request_bytes(); limit && post_vouchers_body_size(drafts, by) > *limit) refuse();

#include <cstdint>
#include <span>
#include <string_view>

#include "core/voucher.hpp"

namespace interop::import {

// The bytes of the `post_vouchers` call of `drafts` by `by` as the remote books
// client writes it, worked out one voucher at a time (the whole text is never
// held).
uint64_t post_vouchers_body_size(std::span<const core::voucher::VoucherDraft> drafts, std::string_view by);

}  // namespace interop::import
