// Decoding a current-readings document into a TevraData, streaming.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "tevra/document.h"

namespace tevra {

// Decodes one document body, fed in pieces as it arrives, into a TevraData
// that already exists. Fields the document does not give keep their values;
// lists grow. After a failure the record keeps what was completed before it,
// minus the list item the failure happened in.
class DocumentDecoder {
 public:
  // `into` must outlive the decoder.
  explicit DocumentDecoder(TevraData& into);
  ~DocumentDecoder();
  DocumentDecoder(const DocumentDecoder&) = delete;
  DocumentDecoder& operator=(const DocumentDecoder&) = delete;

  // Tells the decoder how many bytes the whole body holds, before the first
  // piece, so that it can size the sensor list once instead of growing it.
  // Only a hint: any length decodes the same.
  void expectBodySize(std::uint64_t bytes);

  // Decodes the next piece of the body. Once it has failed, or once the
  // root's end tag has been read (see complete()), further pieces are
  // ignored and the same status is returned.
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
base::Status decodeDocument(std::string_view body, TevraData& into);

}  // namespace tevra
