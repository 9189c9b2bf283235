/*
 * Keeps each target's reply script and the request log under one mutex, because the test's thread
 * scripts and reads while the server's thread answers. Each request tries its exact target, then
 * its origin form, then the fallback, and is logged whichever answers it.
 */
#include "testserver/router.h"

#include <algorithm>

namespace testserver {

void Router::script(std::string target, std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  // An empty list removes the script, so the target falls back again; nextScripted relies on every
  // stored script being non-empty.
  if (replies.empty()) {
    scripts_.erase(target);
    return;
  }
  scripts_.insert_or_assign(std::move(target), Script{std::move(replies)});
}

Reply Router::answer(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  std::optional<Reply> reply = nextScripted(request.target);
  if (!reply) reply = nextScripted(request.originTarget());
  // The fallback runs with mutex_ still held.
  if (!reply) reply = fallback_(request);
  log_.push_back(std::move(request));
  return *std::move(reply);
}

std::vector<RecordedRequest> Router::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::optional<Reply> Router::nextScripted(std::string_view target) {
  auto found = scripts_.find(target);
  if (found == scripts_.end()) return std::nullopt;
  Script& script = found->second;
  // The last reply repeats for every request after the script runs out.
  std::size_t index = std::min(script.used++, script.replies.size() - 1);
  return script.replies[index];
}

}  // namespace testserver
