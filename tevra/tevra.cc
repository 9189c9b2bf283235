#include "tevra/tevra.h"

#include <string_view>
#include <utility>

#include "base/host_text.h"
#include "base/text.h"
#include "base/version.h"
#include "httpclient/http_client.h"
#include "tevra/decode.h"

namespace tevra {
namespace {

constexpr std::string_view kDocumentPath = "/tpl/document.cgi?tpl/j/current.tpl&format=xml";
constexpr std::string_view kLoginPath = "/login.cgi";

// A form value: unreserved bytes stay, a space becomes "+", every other
// byte becomes "%XX" with upper-case hexadecimal digits.
std::string escapeFormValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(value.size());
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      escaped += static_cast<char>(c);
    } else if (c == ' ') {
      escaped += '+';
    } else {
      escaped += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return escaped;
}

// The fields in order of their names, as the device's form expects.
std::string loginForm(const std::string& user, const std::string& password) {
  return "login_pass=" + escapeFormValue(password) + "&login_user=" + escapeFormValue(user);
}

// `decoding`, the failed decode of a body, or the reason it could not
// decode: a content coding (Content-Encoding `coding`) that no request
// asks for, such as a gzip file a web server sends whatever it was asked.
base::Status unaskedCodingOr(std::string_view coding, base::Status decoding) {
  if (coding.empty() || base::equalsIgnoringCase(coding, "identity")) return decoding;
  return base::Error{"the device sent a " + std::string(coding) + " body, which was not asked for"};
}

// The program and its version, as every request names them.
std::string userAgent() {
  return std::string(base::kProgramName) + '/' + std::string(base::kProgramVersion);
}

}  // namespace

bool isSuccess(const ResponseStatus& status) {
  return status.code >= 200 && status.code < 300;
}

std::string statusText(const ResponseStatus& status) {
  std::string text = "HTTP " + std::to_string(status.code);
  if (!status.reason.empty()) text += " " + status.reason;
  return text;
}

Tevra::Tevra() = default;
Tevra::Tevra(Tevra&&) noexcept = default;
Tevra& Tevra::operator=(Tevra&&) noexcept = default;
Tevra::~Tevra() = default;

std::string Tevra::protocolPrefix() const {
  return TLS ? "https://" : "http://";
}

base::Result<std::string> Tevra::hostUrl() const {
  auto host = base::hostForUrl(Host);
  if (!host.ok()) return host;
  return protocolPrefix() + host.value();
}

base::Result<std::string> Tevra::baseUrl() const {
  auto url = hostUrl();
  if (!url.ok()) return url;
  return url.value() + ":" + std::to_string(Port);
}

base::Status Tevra::Login(const std::string& user, const std::string& password) {
  auto url = baseUrl();
  if (!url.ok()) return url.error();
  auto response =
      client_->postForm(url.value() + std::string(kLoginPath), loginForm(user, password));
  if (!response.ok()) return response.error();
  // Host was accepted above, so hostUrl() holds a value.
  client_->cookies().store(hostUrl().value() + "/", response.value().setCookies);
  // A refused log-in must not pass for one that worked.
  if (response.value().status >= 400) {
    return base::Error{"log-in refused with status " + std::to_string(response.value().status)};
  }
  return {};
}

base::Status Tevra::QueryCurrent(std::int64_t sensorPosition) {
  sensorPosition_ = sensorPosition;
  auto url = CurrentURL();
  if (!url.ok()) return url.error();
  // The body is decoded as it arrives, but only a body read whole adds to
  // Current, even one that failed to decode part-way. So a decode error
  // does not end the read: the rest of the body is read, and dropped, to
  // learn whether it arrives whole.
  DocumentDecoder decoder(wantedAfter(Current, sensorPosition));
  const httpclient::BodySink sink = [&decoder](std::string_view piece) {
    // A decode error comes back from finish(); the read goes on regardless.
    static_cast<void>(decoder.feed(piece));
    return base::Status();
  };
  lastStatus_.reset();
  auto response = client_->get(url.value(), sink);
  if (!response.ok()) return response.error();
  lastStatus_ = ResponseStatus{response.value().status, response.value().reason};
  // An error page is no reading, however well it decodes: a web server in
  // front of a device that is down may serve a copy of an old document.
  if (!isSuccess(*lastStatus_)) return base::Error{"the answer was " + statusText(*lastStatus_)};
  DecodedDocument decoded = decoder.finish();
  base::Status decoding = std::move(decoded.Status);
  Current = merged(std::move(Current), std::move(decoded));
  if (!decoding.ok()) return unaskedCodingOr(response.value().contentEncoding, decoding);
  hasCurrentData_ = true;
  return {};
}

base::Result<Sensor> Tevra::SensorByID(std::int64_t id) const {
  if (id < 0 || static_cast<std::uint64_t>(id) >= Current.Sensors.Count) {
    return base::Error{"Can not find Sensor with ID " + std::to_string(id)};
  }
  if (id != sensorPosition_ || !Current.Sensors.Sensor) {
    return base::Error{"the sensor at position " + std::to_string(id) + " was not kept"};
  }
  return *Current.Sensors.Sensor;
}

base::Result<double> Tevra::CurrentValue(const Sensor& s) {
  if (!hasCurrentData_) {
    if (base::Status fetched = QueryCurrent(sensorPosition_); !fetched.ok()) {
      return fetched.error();
    }
  }
  if (!Current.Data.HasRecord) return base::Error{"the document holds no data record"};
  const std::optional<Entry> reading = Current.Data.Record.find(s.ID);
  // A missing reading is not a reading of 0, and neither is a value such as
  // "n/a" that a device sends for a disconnected probe.
  if (reading && reading->HasValue) return reading->Value;
  const std::string id = "sensor id \"" + s.ID + "\"";
  if (!reading) return base::Error{"the first record holds no entry for " + id};
  const std::string entry = "the first record's entry for " + id;
  if (!reading->ValueText) return base::Error{"the value of " + entry + " is not a number"};
  return base::Error{"the value \"" + *reading->ValueText + "\" of " + entry + " is not a number"};
}

base::Result<std::string> Tevra::CurrentURL() const {
  auto url = baseUrl();
  if (!url.ok()) return url;
  return url.value() + std::string(kDocumentPath);
}

Tevra NewTevra(std::string host, std::int64_t port, bool tlsEnabled,
               std::chrono::milliseconds timeLimit) {
  Tevra tevra;
  tevra.Host = std::move(host);
  tevra.Port = port;
  tevra.TLS = tlsEnabled;
  // TLS only rules proxies out: the URL's scheme, which protocolPrefix()
  // takes from TLS, is what makes the client speak TLS.
  tevra.client_ = std::make_unique<httpclient::Client>(
      httpclient::ClientOptions{.bypassProxies = tlsEnabled,
                                .userAgent = userAgent(),
                                .timeLimit = timeLimit,
                                .bodyLimit = kDocumentSizeLimit});
  return tevra;
}

}  // namespace tevra
