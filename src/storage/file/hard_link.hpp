#pragma once
// The refusal of a company file that has more than one name: two names of
// one file would each get their own write-ahead log and destroy it. A store
// never opens such a file, nor does a look at its company record.
//
//   if (st.st_nlink > 1) return std::unexpected(BooksError::storage(std::string(kHardLinkText)));

#include <string_view>

namespace storage {

inline constexpr std::string_view kHardLinkText = "this company file has another name (a hard link); copy it instead";

}  // namespace storage
