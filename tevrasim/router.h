// What the simulated device answers, and what it was asked. Internal to the
// simulated device; shared between the test's thread and the server's.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tevrasim/device.h"

namespace tevrasim {

class Router {
 public:
  void setDocument(std::string xml);
  void script(std::string target, std::vector<Reply> replies);
  void acceptLogin(std::string user, std::string password, std::string setCookie);

  // Logs `request` and returns the reply it gets, in this order of
  // precedence: a script for its target (exact, or in origin form when it
  // came in absolute form), the log-in handler at /login.cgi, the document
  // at kDocumentTarget, else 404.
  Reply answer(RecordedRequest request);

  // Every request answered so far, in order.
  std::vector<RecordedRequest> requests() const;

 private:
  struct Script {
    std::vector<Reply> replies;
    std::size_t used = 0;
  };
  struct Login {
    std::string user;
    std::string password;
    std::string setCookie;
  };

  // Requires mutex_ held.
  Reply pick(const RecordedRequest& request);
  std::optional<Reply> nextScripted(std::string_view target);
  Reply loginReply(const RecordedRequest& request) const;

  mutable std::mutex mutex_;
  std::string document_ = sampleDocument();
  std::map<std::string, Script, std::less<>> scripts_;
  std::optional<Login> login_;
  std::vector<RecordedRequest> log_;
};

}  // namespace tevrasim
