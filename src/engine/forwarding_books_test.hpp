#pragma once
// Books for tests and benchmarks that pass every operation on to other
// books, calling `calling` with the operation's name before and `called`
// after: a stand-in overrides the hooks to watch or time the calls, or an
// operation to answer otherwise.
//
//   class Counting final : public engine::testing::ForwardingBooks {
//     using ForwardingBooks::ForwardingBooks;
//     void calling(std::string_view name) override { ++calls[std::string(name)]; }
//   };

#include <memory>
#include <optional>
#include <string_view>

#include "engine/books.hpp"

namespace engine::testing {

class ForwardingBooks : public Books {
 public:
  explicit ForwardingBooks(Books& inner) : inner_(inner) {}
  explicit ForwardingBooks(std::shared_ptr<Books> inner) : owned_(std::move(inner)), inner_(*owned_) {}

#define QV_BOOKS_PASS_(Record, name, Result, ...)                   \
  BooksResult<Result> name(QV_BOOKS_PARAMS(__VA_ARGS__)) override { \
    calling(#name);                                                 \
    auto out_ = inner_.name(QV_BOOKS_ARGS(__VA_ARGS__));            \
    called(#name);                                                  \
    return out_;                                                    \
  }
  // QV_BOOKS_OPERATIONS expanded: ForwardingBooks::company to ForwardingBooks::notes_to_invoice, each passed on.
  QV_BOOKS_OPERATIONS(QV_BOOKS_PASS_)
#undef QV_BOOKS_PASS_
  BooksResult<void> commit_syncs(CommitSyncs syncs) override {
    const char* name = syncs == CommitSyncs::Deferred ? "commit_syncs Deferred" : "commit_syncs EachCommit";
    calling(name);
    auto r = inner_.commit_syncs(syncs);
    called(name);
    return r;
  }
  std::optional<uint64_t> max_request_bytes() const override { return inner_.max_request_bytes(); }

 protected:
  // Called with the operation's name before it is passed on and after it
  // returned; the syncs of commits as "commit_syncs Deferred" or
  // "commit_syncs EachCommit".
  virtual void calling(std::string_view name) { (void)name; }
  virtual void called(std::string_view name) { (void)name; }

 private:
  std::shared_ptr<Books> owned_;
  Books& inner_;
};

}  // namespace engine::testing
