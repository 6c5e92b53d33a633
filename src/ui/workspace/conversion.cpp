/*
 * Runs a file conversion on a worker thread and passes its progress and end to the interface
 * thread by signals; finish joins that thread before it reads converted_, so the result needs no
 * lock.
 */
#include "ui/workspace/conversion.hpp"

#include <string>
#include <system_error>

namespace ui::workspace {

std::string converting_text(int percent) {
  return "Bringing the company file up to date\u2026 " + std::to_string(percent) + " %";
}

Conversion::Conversion(std::shared_ptr<storage::Opening> opening, std::filesystem::path path, QObject* parent)
    : QObject(parent), opening_(std::move(opening)), path_(std::move(path)) {
  // Connected before the caller's own slots, so percent_ is already updated when a later queued
  // slot on this thread runs.
  connect(
      this, &Conversion::progressed, this, [this](int percent) { percent_ = percent; }, Qt::QueuedConnection);
}

Conversion::~Conversion() {
  opening_->stop();
  if (thread_.joinable()) thread_.join();
}

void Conversion::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    run();  // no thread to be had: the window waits for it
  }
}

void Conversion::run() {
  converted_ = opening_->convert([this](int percent) { emit progressed(percent); });
  emit ended();
}

engine::BooksResult<std::shared_ptr<storage::Store>> Conversion::finish() {
  if (thread_.joinable()) thread_.join();
  if (!converted_) return std::unexpected(converted_.error());
  return opening_->finish();
}

}  // namespace ui::workspace
