#pragma once
// The size of the request that posts an import's vouchers through the remote
// books client, and the books server's limit on it. The client sends a call as
// its JSON form written indented; a server reads request bodies of at most
// `kServerBodyLimit` bytes and refuses larger ones whole, so the import checks
// the size before it posts.
//
//   if (post_vouchers_body_size(drafts, by) > kServerBodyLimit) refuse();

#include <cstdint>
#include <span>
#include <string_view>

#include "core/voucher.hpp"

namespace interop::import {

// The largest request body a books server reads.
inline constexpr uint64_t kServerBodyLimit = 268435456;

// The bytes of the `post_vouchers` call of `drafts` by `by` as the remote books
// client writes it, worked out one voucher at a time (the whole text is never
// held).
uint64_t post_vouchers_body_size(std::span<const core::voucher::VoucherDraft> drafts, std::string_view by);

}  // namespace interop::import
