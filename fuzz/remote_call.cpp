// remote::read_call, what a books server reads from every request body: a
// body is refused with a reason of the right kind, and an accepted call is
// written back as a body that reads as the same call.
#include "fuzz_check.hpp"
#include "remote/call.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto call = remote::read_call(fuzz::text(data, size));
  if (!call) {
    fuzz::check(!call.error().message.empty(), "a refusal without a reason");
    return 0;
  }
  fuzz::check(!call->method().empty(), "a call without a method name");
  std::string body = remote::write_call(*call);
  auto again = remote::read_call(body);
  if (!again) fuzz::fail("a written call cannot be read back:", again.error().message + " in " + body);
  fuzz::check(remote::write_call(*again) == body, "a written call reads back as another call:", body);
  return 0;
}
