// Decoding a current-readings document into a TevraData, streaming: the
// whole document is checked, only what a check needs is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Decodes one document body, fed in pieces as it arrives, into a TevraData
// that already exists. Its sensors are counted on from into.Sensors.Count,
// and the one at `sensorPosition` is kept unless into holds one already;
// the first record's readings are kept unless into holds a record already.
// A host name the document gives replaces into's. After a failure the
// record keeps what was completed before it, minus the sensor or record the
// failure happened in.
//
// The result, the error and the memory taken depend on the body's bytes
// alone, never on how they were split into pieces: the body is read in
// windows of kDecodeWindowBytes from the root's "<" on, the last one at
// finish(). So a failure or the root's end tag comes to light when the
// window that holds it is full, or at finish().
class DocumentDecoder {
 public:
  // `into` must outlive the decoder.
  DocumentDecoder(TevraData& into, std::int64_t sensorPosition);
  ~DocumentDecoder();
  DocumentDecoder(const DocumentDecoder&) = delete;
  DocumentDecoder& operator=(const DocumentDecoder&) = delete;

  // Takes the next piece of the body, decoding every window it fills. Once
  // the decode has failed, or once the root's end tag has been read (see
  // complete()), further pieces are ignored and the same status is
  // returned.
  base::Status feed(std::string_view piece);

  // Ends the body. Returns an error unless the root's end tag was read and
  // nothing failed before.
  base::Status finish();

  // Returns true iff the root's end tag has been read: the rest of the body
  // will not be looked at, so the caller may stop reading it.
  bool complete() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes a whole body into `into`: feed(body), then finish().
base::Status decodeDocument(std::string_view body, TevraData& into, std::int64_t sensorPosition);

}  // namespace tevra
