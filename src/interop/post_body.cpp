#include "interop/post_body.hpp"

#include <algorithm>
#include <string>

#include "core/json.hpp"

namespace interop::import {

// The indented form, two spaces a level:
//   {
//     "method": "post_vouchers",
//     "args": {
//       "drafts": [
//         {draft, each of its lines after the first 6 spaces further in},
//         ...
//       ],
//       "by": "{by}"
//     }
//   }
// and "drafts": [] without vouchers.
uint64_t post_vouchers_body_size(std::span<const core::voucher::VoucherDraft> drafts, std::string_view by) {
  using core::json::Json;
  const std::string by_text = core::json::dump_compact(Json(std::string(by)));
  uint64_t size = std::string_view("{\n  \"method\": \"post_vouchers\",\n  \"args\": {\n    \"drafts\": [").size();
  if (drafts.empty()) {
    size += 1;  // "]"
  } else {
    constexpr uint64_t kIndent = 6;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
      const std::string text = core::json::dump_pretty(core::voucher::encode(drafts[i]));
      const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
      size += (i ? 1 : 0) + 1 + kIndent + text.size() + lines * kIndent;  // ",", "\n", the indent, the draft
    }
    size += std::string_view("\n    ]").size();
  }
  size += std::string_view(",\n    \"by\": ").size() + by_text.size() + std::string_view("\n  }\n}").size();
  return size;
}

}  // namespace interop::import
