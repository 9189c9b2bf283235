// For the end-to-end tests: a device reached over HTTPS only through a
// plain-HTTP front that answers 308 for its document, as a web server that
// moves HTTP to HTTPS does. A check of 127.0.0.1 at front.port() follows
// the redirect to secure.
#pragma once

#include <string>
#include <utility>

#include "testserver/server.h"
#include "testserver/test_authority.h"
#include "tevrasim/device.h"

struct HttpsBehindA308 {
  explicit HttpsBehindA308(testserver::TlsIdentity identity)
      : secure(testserver::Options{.tls = std::move(identity)}) {
    const std::string target(tevrasim::kDocumentTarget);
    front.script(target, {testserver::redirectReply(
                             308, "https://127.0.0.1:" + std::to_string(secure.port()) + target)});
  }

  tevrasim::Device secure;
  tevrasim::Device front;
};
