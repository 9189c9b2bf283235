// What the server answers, and what it was asked. Internal to the server;
// shared between the test's thread and the server's.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testserver/server.h"

namespace testserver {

class Router {
 public:
  explicit Router(Fallback fallback) : fallback_(std::move(fallback)) {}

  void script(std::string target, std::vector<Reply> replies);

  // Logs `request` and returns the reply it gets: a script for its target
  // (exact, or in origin form when it came in absolute form), else the
  // fallback's.
  Reply answer(RecordedRequest request);

  // Every request answered so far, in order.
  std::vector<RecordedRequest> requests() const;

 private:
  struct Script {
    std::vector<Reply> replies;
    std::size_t used = 0;
  };

  // Requires mutex_ held.
  std::optional<Reply> nextScripted(std::string_view target);

  const Fallback fallback_;
  mutable std::mutex mutex_;
  std::map<std::string, Script, std::less<>> scripts_;
  std::vector<RecordedRequest> log_;
};

}  // namespace testserver
