// The connection to one device: fetches its current-readings document and
// answers which sensor stands at a position and what its current value is.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "httpclient/http_client.h"
#include "tevra/document.h"

namespace tevra {

// The status line of a response: its code and its reason phrase, the
// standard one where the response sent none.
struct ResponseStatus {
  unsigned code = 0;
  std::string reason;
};

// Returns true iff `status` is 2xx, the only answer that carries a reading.
bool isSuccess(const ResponseStatus& status);

// "HTTP <code>", then " <reason>" when there is one, as sent: "HTTP 502 Bad Gateway".
std::string statusText(const ResponseStatus& status);

// The limit on one whole exchange with the device: the HTTP client's own.
inline constexpr std::chrono::milliseconds kExchangeTimeLimit = httpclient::kDefaultTimeLimit;

// The most bytes a current-readings document may take. It is read as it
// arrives, in memory that does not grow with its size, so only time bounds
// it: 32 MiB hold some 70,000 sensors with six records, are sent in under 3
// seconds over a 100 Mbit/s link and read by a whole check in about a
// second on x86-64, and the exchange's time limit covers a slower device
// or host.
inline constexpr std::uint64_t kDocumentSizeLimit = 32 << 20;

class Tevra {
 public:
  std::string Host;       // a host name or address, as hostForUrl accepts
  std::int64_t Port = 0;  // goes into URLs in decimal
  bool TLS = false;       // true: https:// and the verified TLS set-up
  TevraData Current;      // what QueryCurrent decoded of the document

  Tevra(Tevra&&) noexcept;
  Tevra& operator=(Tevra&&) noexcept;
  ~Tevra();

  // Logs in by form; the cookies of the final response are stored once
  // more for the device's URL without a port. Fails when Host is no host
  // name or address (sending nothing), when the exchange fails or when the
  // final status is 400 or above.
  base::Status Login(const std::string& user, const std::string& password);

  // Fetches the current-readings document and adds what a check of the
  // sensor at `sensorPosition` of the device's list needs of it to Current
  // (merged()): sensors are counted on, and a sensor or first record
  // already held stays. On success hasCurrentData() becomes true. The held
  // document then answers for `sensorPosition` alone (SensorByID).
  // Fails with hostForUrl's error, looking nothing up and sending nothing,
  // when Host is no host name or address.
  // A final answer that is not 2xx fails with "the answer was " and its
  // statusText, whatever its body, and leaves Current as it was.
  // A failed decode adds what was decoded before the fault, but only once
  // the whole body has been read; a body that cannot be read whole leaves
  // Current as it was. A body in a content coding that was not asked for
  // (the request asks for none) that does not decode fails with
  // "the device sent a <coding> body, which was not asked for".
  base::Status QueryCurrent(std::int64_t sensorPosition);

  // Returns a copy of the sensor at position `id` of the device's sensor
  // list, or an all-zero Sensor and "Can not find Sensor with ID <id>" when
  // the list is shorter. Only the sensor at the position of the last query
  // is kept: any other position the list holds fails as not kept. Never
  // fetches.
  base::Result<Sensor> SensorByID(std::int64_t id) const;

  // Returns the value of the last entry of the first record whose sensor id
  // equals s.ID; fetches first, for the position of the last query (0 when
  // there was none), when no document is held. `s` is what SensorByID gave
  // for that position: the kept sensor, or the all-zero one.
  // Fails with the fetch's error when the fetch fails, and with a
  // description of what is missing when the document has no record, no
  // entry of the first record belongs to the sensor, or that entry's value
  // is not a number (naming the value as sent).
  base::Result<double> CurrentValue(const Sensor& s);

  // The URL that QueryCurrent fetches; fails iff Host is no host name or
  // address.
  base::Result<std::string> CurrentURL() const;

  // Returns true iff a decode into Current has succeeded.
  bool hasCurrentData() const { return hasCurrentData_; }

  // The status of the final response to the last fetch of the document,
  // whatever the decode gave; nullopt when that fetch got no whole response.
  const std::optional<ResponseStatus>& LastStatus() const { return lastStatus_; }

 private:
  friend Tevra NewTevra(std::string host, std::int64_t port, bool tlsEnabled,
                        std::chrono::milliseconds timeLimit);
  Tevra();

  // "http://" or "https://", by TLS.
  std::string protocolPrefix() const;
  // The prefix, then Host as it stands in a URL (hostForUrl). Fails, so
  // that nothing is looked up or sent, when Host is no host name or address.
  base::Result<std::string> hostUrl() const;
  // The start of every request URL: hostUrl(), ":" and Port.
  base::Result<std::string> baseUrl() const;

  std::int64_t sensorPosition_ = 0;  // what the last query was for
  bool hasCurrentData_ = false;
  std::optional<ResponseStatus> lastStatus_;
  std::unique_ptr<httpclient::Client> client_;
};

// Makes the connection record and its HTTP client with an empty cookie
// store; every request names the program and its version as its
// User-Agent ("check_tevra/<version>"). Sends nothing.
Tevra NewTevra(std::string host, std::int64_t port, bool tlsEnabled,
               std::chrono::milliseconds timeLimit = kExchangeTimeLimit);

}  // namespace tevra
