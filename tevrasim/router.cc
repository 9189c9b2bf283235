/*
 * Decides what the simulated device answers to each request and records every request it answers.
 * The document, the scripts, the log-in settings and the log all share one mutex, so the test
 * thread can change them while the server thread answers. answer takes the lock, picks a reply
 * (scripts first, then log-in, then document, else 404), and logs the request.
 */
#include "tevrasim/router.h"

#include <algorithm>

#include "tevrasim/wire.h"

namespace tevrasim {
namespace {

constexpr std::string_view kLoginTarget = "/login.cgi";

// Fills only status, fields and body; every other Reply member keeps its default.
Reply plainReply(unsigned status, Fields fields, std::string body = "") {
  Reply reply;
  reply.status = status;
  reply.fields = std::move(fields);
  reply.body = std::move(body);
  return reply;
}

// The value of the first form field named `name` (exact case), if any.
std::optional<std::string> formValue(const Fields& form, std::string_view name) {
  for (const auto& [fieldName, value] : form) {
    if (fieldName == name) return value;
  }
  return std::nullopt;
}

}  // namespace

void Router::setDocument(std::string xml) {
  std::lock_guard lock(mutex_);
  document_ = std::move(xml);
}

// An empty list removes the target's script, so a stored script always holds at least one reply; a
// new list replaces the old one and restarts its count.
void Router::script(std::string target, std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  if (replies.empty()) {
    scripts_.erase(target);
    return;
  }
  scripts_.insert_or_assign(std::move(target), Script{std::move(replies)});
}

void Router::acceptLogin(std::string user, std::string password, std::string setCookie) {
  std::lock_guard lock(mutex_);
  login_ = Login{std::move(user), std::move(password), std::move(setCookie)};
}

// The reply is picked before the request is moved into the log; both happen under one lock, so the
// log order matches the order of answers.
Reply Router::answer(RecordedRequest request) {
  std::lock_guard lock(mutex_);
  Reply reply = pick(request);
  log_.push_back(std::move(request));
  return reply;
}

std::vector<RecordedRequest> Router::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

Reply Router::pick(const RecordedRequest& request) {
  if (auto scripted = nextScripted(request.target)) return *std::move(scripted);
  // When the request already came in origin form, this second lookup searches the same key again.
  if (auto scripted = nextScripted(originForm(request.target))) return *std::move(scripted);
  std::string_view target = originForm(request.target);
  // Without acceptLogin, login_ is empty and /login.cgi falls through to 404.
  if (login_ && target == kLoginTarget) return loginReply(request);
  if (target == kDocumentTarget) return plainReply(200, {{"Content-Type", "text/xml"}}, document_);
  return plainReply(404, {{"Content-Type", "text/plain"}}, "Not Found\n");
}

std::optional<Reply> Router::nextScripted(std::string_view target) {
  auto found = scripts_.find(target);
  if (found == scripts_.end()) return std::nullopt;
  Script& script = found->second;
  // The last reply repeats for every request after the script runs out.
  std::size_t index = std::min(script.used++, script.replies.size() - 1);
  return script.replies[index];
}

Reply Router::loginReply(const RecordedRequest& request) const {
  Fields form = decodeForm(request.body);
  // A missing field yields nullopt, which never equals a string, so that request is rejected.
  bool accepted = request.method == "POST" && formValue(form, "login_user") == login_->user &&
                  formValue(form, "login_pass") == login_->password;
  if (!accepted) return plainReply(403, {{"Content-Type", "text/plain"}}, "Forbidden\n");
  // A successful log-in gets an empty body.
  return plainReply(302, {{"Location", "/"}, {"Set-Cookie", login_->setCookie}});
}

}  // namespace tevrasim
