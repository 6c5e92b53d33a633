// The books operations that this build of the store does not have yet: each
// answers `Storage` "{} is not available in this build" and touches nothing.
// An operation's stub leaves this file when the file that implements it arrives.

#include "storage/store.hpp"

namespace storage {

#define QV_UNAVAILABLE(name) return std::unexpected(not_available(#name))


#undef QV_UNAVAILABLE

}  // namespace storage
