// Decoding a current-readings document, streaming: the whole document is
// checked, only what a check needs is kept. And how what a second fetch
// decodes adds to what the first kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tevra/document.h"

namespace tevra {

// The window the body is read in.
inline constexpr std::size_t kDecodeWindowBytes = 64 * 1024;

// How much memory the XML reader may hold for one document: names,
// attributes, open elements, the unfinished token, the sensor id and the
// readings kept. Past it the decode fails. Sized so that no document a
// device sends comes near it: a single token as long as the longest text
// (2 MiB: a comment, a padded tag) takes up to 6 MiB while expat's buffer
// grows to hold it, and the readings of 65,536 sensors with ids of 60 bytes,
// sent before the sensor list, take 4.4 MiB.
inline constexpr std::size_t kParserMemoryLimit = std::size_t{7} << 20;

// What a decode keeps of a document beside its host name and sensor count,
// given what earlier documents of the same check left (wantedAfter()).
struct Wanted {
  // The position in this document's sensor list of the sensor to keep;
  // none: no sensor is kept.
  std::optional<std::uint64_t> sensorAt;
  // Whether the first record's readings are kept.
  bool firstRecord = true;
  // The id the first record is read for when an earlier document gave the
  // sensor; otherwise the sensor kept here decides, or, once this
  // document's sensor list has ended without it, the empty id.
  std::optional<std::string> sensorId;
  // Bytes the caller holds for the same check, counted against this
  // parse's memory limit so that the fetches of a check stay within it.
  std::size_t heldBytes = 0;
};

// What one document gave. After a failure it holds what was completed
// before the fault: a sensor or a record counts only once its end tag is
// read.
struct DecodedDocument {
  base::Status Status;                  // an error: where and why the decode stopped
  std::optional<std::string> Hostname;  // the last "hostname" read, its first kKeptTextBytes
  std::size_t SensorCount = 0;          // the "sensor" elements read whole
  std::optional<tevra::Sensor> Sensor;  // the one at Wanted::sensorAt, if the list reached it
  // What value queries need of the first record, if one was read whole
  // and wanted.
  std::optional<Readings> FirstRecord;
};

// Decodes one document body, fed in pieces as it arrives.
//
// The result, the error and the memory taken depend on the body's bytes
// alone, never on how they were split into pieces: the body is read in
// windows of kDecodeWindowBytes from the root's "<" on, the last one at
// finish(). So a failure comes to light when the window that holds it is
// full, or at finish().
class DocumentDecoder {
 public:
  explicit DocumentDecoder(Wanted wanted);
  ~DocumentDecoder();
  DocumentDecoder(const DocumentDecoder&) = delete;
  DocumentDecoder& operator=(const DocumentDecoder&) = delete;

  // Takes the next piece of the body, decoding every window it fills. Once
  // the decode has failed, or once the root's end tag has been read,
  // further pieces are ignored and the same status is returned.
  base::Status feed(std::string_view piece);

  // Ends the body and returns what it gave. Its Status is an error unless
  // the root's end tag was read and nothing failed before. Call once.
  DecodedDocument finish();

 private:
  class Impl;
  // Kept here, beside the decoder's state: a document read whole takes no
  // heap for it.
  DecodedDocument decoded_;
  std::unique_ptr<Impl> impl_;
};

// Decodes a whole body: feed(body), then finish().
DecodedDocument decodeDocument(std::string_view body, Wanted wanted);

// What the next document of a check must keep for the sensor at `position`
// of the device's sensor list, after `held`: the position counts on from
// the sensors held; a sensor or a first record held is not read again.
Wanted wantedAfter(const TevraData& held, std::int64_t position);

// `held` with `next` added: its sensors are counted on, the sensor and the
// first record are taken where `held` has none, and a host name it gives
// replaces the held one.
TevraData merged(TevraData held, DecodedDocument next);

}  // namespace tevra
