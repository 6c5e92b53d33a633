/*
 * Appends one audit row on the caller's connection and hands a failed insert back, so that the
 * caller can abandon the change it belongs to.
 */
#include "storage/masters/audit_log.hpp"

#include "core/expected.hpp"

namespace storage {

BooksResult<void> audit(Conn& c, std::string_view by, std::string_view entity, int64_t entity_id,
                        std::string_view action, const std::optional<std::string>& before,
                        const std::optional<std::string>& after) {
  QV_CHECK(exec(c,
                "INSERT INTO audit_log (user, entity, entity_id, action, before, after) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                by, entity, entity_id, action, before, after));
  return {};
}

}  // namespace storage
