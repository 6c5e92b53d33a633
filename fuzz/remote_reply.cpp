// remote::read_reply, what the desktop reads from every reply of a books
// server: an accepted reply is written back as one that reads the same, and
// asking whether its value has the form of each method never fails.
#include "fuzz_check.hpp"
#include "remote/call.hpp"
#include "remote/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto j = core::json::parse(fuzz::text(data, size));
  if (!j) return 0;
  auto reply = remote::read_reply(*j);
  if (!reply) {
    fuzz::check(!reply.error().message.empty(), "a refusal without a reason");
    return 0;
  }
  remote::Outcome outcome = *reply;
  std::string body = remote::write_reply(outcome);
  fuzz::check(outcome == *reply, "writing the reply changed it:", body);
  auto back = core::json::parse(body);
  if (!back) fuzz::fail("a written reply does not parse:", back.error().message + " in " + body);
  auto again = remote::read_reply(*back);
  if (!again) fuzz::fail("a written reply cannot be read back:", again.error().message + " in " + body);
  fuzz::check(*again == *reply, "a written reply reads back as another reply:", body);
  if (*reply)
    for (auto method : remote::kMethods) (void)remote::has_ok_form(method, **reply);
  fuzz::check(!remote::has_ok_form("no such method", reply->value_or(nullptr)), "a form for an unknown method");
  return 0;
}
