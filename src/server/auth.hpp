#pragma once
// The access-token check in front of every route.

#include <string_view>

namespace server {

// True when the "Authorization" value is exactly "Bearer " followed by the
// token: same length and same bytes, "Bearer" capitalised, one blank, nothing
// trimmed. A value holding a byte other than visible ASCII or tab counts as
// absent, and absent counts as empty. Equal lengths are compared over every
// byte, without stopping at the first difference, so the time taken does not
// tell how much of a guess was right.
bool authorized(std::string_view header, std::string_view token);

}  // namespace server
