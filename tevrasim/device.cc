#include "tevrasim/device.h"

#include <mutex>
#include <optional>
#include <stdexcept>

#include "testserver/wire.h"

namespace tevrasim {
namespace {

using testserver::Fields;
using testserver::normalReply;
using testserver::RecordedRequest;
using testserver::Reply;

constexpr std::string_view kLoginTarget = "/login.cgi";

// The value of the first form field named `name` (exact case), if any.
std::optional<std::string> formValue(const Fields& form, std::string_view name) {
  for (const auto& [fieldName, value] : form) {
    if (fieldName == name) return value;
  }
  return std::nullopt;
}

}  // namespace

// The device's own pages: the document and the log-in form. Shared between
// the test's thread and the server's.
class Device::Pages {
 public:
  void setDocument(std::string xml) {
    std::lock_guard lock(mutex_);
    document_ = std::move(xml);
  }

  void acceptLogin(std::string user, std::string password, std::string setCookie) {
    std::lock_guard lock(mutex_);
    login_ = Login{std::move(user), std::move(password), std::move(setCookie)};
  }

  // The log-in handler at /login.cgi, the document at kDocumentTarget, else 404.
  Reply answer(const RecordedRequest& request) const {
    std::lock_guard lock(mutex_);
    std::string_view target = request.originTarget();
    if (login_ && target == kLoginTarget) return loginReply(request);
    // Embedded HTTP servers commonly close after each answer and say so; the
    // simulated device does too, so that checks take the path they take
    // against such a device.
    if (target == kDocumentTarget) {
      return normalReply(200, document_, {{"Content-Type", "text/xml"}, {"Connection", "close"}});
    }
    return testserver::notFound(request);
  }

 private:
  struct Login {
    std::string user;
    std::string password;
    std::string setCookie;
  };

  // Requires mutex_ held.
  Reply loginReply(const RecordedRequest& request) const {
    Fields form = testserver::decodeForm(request.body);
    bool accepted = request.method == "POST" && formValue(form, "login_user") == login_->user &&
                    formValue(form, "login_pass") == login_->password;
    if (!accepted) return normalReply(403, "Forbidden\n", {{"Content-Type", "text/plain"}});
    return normalReply(302, "", {{"Location", "/"}, {"Set-Cookie", login_->setCookie}});
  }

  mutable std::mutex mutex_;
  std::string document_ = sampleDocument();
  std::optional<Login> login_;
};

Device::Device(testserver::Options options) try
    : pages_(std::make_unique<Pages>()),
      server_(std::move(options), [pages = pages_.get()](const RecordedRequest& request) {
        return pages->answer(request);
      }) {
} catch (const std::invalid_argument& refused) {
  // tevra-sim prints this text.
  throw std::invalid_argument(std::string("the simulated device ") + refused.what());
}

Device::~Device() = default;

void Device::setDocument(std::string xml) {
  pages_->setDocument(std::move(xml));
}

void Device::acceptLogin(std::string user, std::string password, std::string setCookie) {
  pages_->acceptLogin(std::move(user), std::move(password), std::move(setCookie));
}

}  // namespace tevrasim
