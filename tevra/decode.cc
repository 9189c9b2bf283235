#include "tevra/decode.h"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/text.h"
#include "tevra/parser_memory.h"
#include "tevra/prolog.h"

namespace tevra {
namespace {

// The elements that feed the record; every other element is skipped whole.
enum class Node : std::uint8_t {
  kRoot,
  kSensors,
  kSensor,
  kData,
  kRecord,
  kEntry,
  // Elements whose text is a field; kVersion must stay the first of them.
  kVersion,
  kHostname,
  kIP,
  kPort,
  kDateGmt,
  kDateLocal,
  kContact,
  kLocation,
  kTimestamp,
  kDate,
  kTime,
};

bool holdsTextField(Node node) {
  return node >= Node::kVersion;
}

struct Child {
  std::string_view name;
  Node node;
};

constexpr Child kRootChildren[] = {
    {"version", Node::kVersion}, {"hostname", Node::kHostname}, {"ip", Node::kIP},
    {"port", Node::kPort},       {"date_gmt", Node::kDateGmt},  {"date_local", Node::kDateLocal},
    {"contact", Node::kContact}, {"location", Node::kLocation}, {"sensors", Node::kSensors},
    {"data", Node::kData},
};
constexpr Child kSensorsChildren[] = {{"sensor", Node::kSensor}};
constexpr Child kDataChildren[] = {{"record", Node::kRecord}};
constexpr Child kRecordChildren[] = {
    {"entry", Node::kEntry},
    {"timestamp", Node::kTimestamp},
    {"date", Node::kDate},
    {"datetime", Node::kTime},
};

// Elements not listed here carry nothing in child elements.
std::span<const Child> childrenOf(Node node) {
  switch (node) {
    case Node::kRoot:
      return kRootChildren;
    case Node::kSensors:
      return kSensorsChildren;
    case Node::kData:
      return kDataChildren;
    case Node::kRecord:
      return kRecordChildren;
    default:
      return {};
  }
}

// Root, sensors/data, sensor/record, entry or a record's text element: the
// deepest element read lies four levels down.
constexpr std::size_t kMaxDepth = 4;

// Device texts are names and dates of some dozens of bytes. The text of an
// element comes from expat in pieces, bounded by nothing but the body's
// length; past this bound the text of any of the elements that feed a text
// field fails the decode, kept or not, so that a document decodes the same
// whatever is kept of it. (Attribute values reach the decoder whole from
// expat's memory, which its limit bounds.)
constexpr std::size_t kMaxTextBytes = std::size_t{2} << 20;

std::string textTooLong() {
  return "a text longer than " + std::to_string(kMaxTextBytes) + " bytes";
}

// Returns the part of `name` after its prefix, if any. Names are matched
// without namespace processing, so a prefix needs no binding.
const char* localName(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == ':') return p + 1;
  }
  return name;
}

// Returns true iff the NUL-terminated `text` equals `word`.
bool equals(const char* text, std::string_view word) {
  for (char c : word) {
    if (*text++ != c) return false;  // a shorter text stops here at its NUL
  }
  return *text == '\0';
}

// Returns the position in `items` of the first item whose name (given by
// `nameOf`) equals the local part of `name`, or the number of items. Most
// names have no prefix: they are looked up whole before anyone scans them
// for a colon.
template <class Items, class NameOf>
std::size_t findLocalName(const char* name, const Items& items, NameOf nameOf) {
  auto find = [&items, &nameOf](const char* text) {
    auto found =
        std::find_if(std::begin(items), std::end(items),
                     [text, &nameOf](const auto& item) { return equals(text, nameOf(item)); });
    return static_cast<std::size_t>(found - std::begin(items));
  };
  std::size_t index = find(name);
  if (index < std::size(items)) return index;
  const char* local = localName(name);
  return local == name ? index : find(local);
}

std::optional<Node> childNode(Node parent, const char* name) {
  std::span<const Child> children = childrenOf(parent);
  std::size_t index = findLocalName(name, children, [](const Child& child) { return child.name; });
  if (index == children.size()) return std::nullopt;
  return children[index].node;
}

// Returns the value of a floating-point attribute, or nothing for a text that
// is not a number or is beyond a double's range.
std::optional<double> readNumber(const char* text) {
  base::Result<double> number = base::readDecimal(text);
  if (!number.ok()) return std::nullopt;
  return number.value();
}

// Returns the value of a floating-point attribute; 0 for any text that is not
// a number or is beyond a double's range.
double readFloat(const char* text) {
  return readNumber(text).value_or(0);
}

// What is kept of a device text (expat hands over valid UTF-8 only).
std::string keptText(std::string_view text) {
  return std::string(base::utf8Prefix(text, kKeptTextBytes));
}

// How one attribute of a record is read: its local name and what its text
// sets in the record.
template <class Record>
struct AttributeField {
  std::string_view name;
  void (*assign)(Record& record, const char* text);
};

constexpr AttributeField<Sensor> kSensorFields[] = {
    {"id", [](Sensor& sensor, const char* text) { sensor.ID = text; }},
    {"name", [](Sensor& sensor, const char* text) { sensor.Name = keptText(text); }},
    {"unit", [](Sensor& sensor, const char* text) { sensor.Unit = keptText(text); }},
    {"uplim", [](Sensor& sensor, const char* text) { sensor.UpperLimit = readFloat(text); }},
    {"lolim", [](Sensor& sensor, const char* text) { sensor.LowerLimit = readFloat(text); }},
};

// The attributes of an entry that the first record's readings take.
struct EntryAttributes {
  const char* sensorid = "";
  const char* value = nullptr;
};

constexpr AttributeField<EntryAttributes> kEntryFields[] = {
    {"sensorid", [](EntryAttributes& read, const char* text) { read.sensorid = text; }},
    {"value", [](EntryAttributes& read, const char* text) { read.value = text; }},
};

Entry entryOf(const char* value) {
  if (value == nullptr) return Entry{};
  const std::optional<double> number = readNumber(value);
  if (number) return Entry{*number, true, std::nullopt};
  return Entry{0, false, keptText(value)};
}

// Sets the fields of `record` from the first attribute of each local name
// in `fields`; later attributes of the same local name are ignored.
template <class Record, std::size_t N>
void readAttributes(const char** attributes, const AttributeField<Record> (&fields)[N],
                    Record& record) {
  static_assert(N <= 32, "one bit per name");
  std::uint32_t seen = 0;
  constexpr std::uint32_t kAll = (std::uint32_t{1} << N) - 1;
  for (; *attributes != nullptr && seen != kAll; attributes += 2) {
    std::size_t index = findLocalName(
        attributes[0], fields, [](const AttributeField<Record>& field) { return field.name; });
    if (index == N || (seen >> index & 1) != 0) continue;
    seen |= std::uint32_t{1} << index;
    fields[index].assign(record, attributes[1]);
  }
}

// A port text, read as it comes: digits only, at least one, below 2^64.
class PortDigits {
 public:
  void append(std::string_view piece) {
    for (char c : piece) {
      const auto digit = static_cast<unsigned>(c - '0');
      valid_ = valid_ && digit <= 9 && value_ <= (kMax - digit) / 10;
      value_ = value_ * 10 + digit;
      any_ = true;
    }
  }
  bool valid() const { return valid_ && any_; }

 private:
  static constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value_ = 0;
  bool valid_ = true;
  bool any_ = false;
};

}  // namespace

class DocumentDecoder::Impl {
 public:
  Impl(Wanted wanted, DecodedDocument& decoded) : wanted_(std::move(wanted)), decoded_(decoded) {
    stack_.reserve(kMaxDepth);
    memory_.limit = kParserMemoryLimit;
  }
  ~Impl() {
    if (parser_ == nullptr) return;
    const ParserAtWork atWork(memory_);
    XML_ParserFree(parser_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  base::Status feed(std::string_view piece);
  // Ends the body; returns how the decode ended.
  base::Status end();

 private:
  enum class Phase { kProlog, kBody, kComplete, kFailed };

  base::Status feedProlog(std::string_view piece);
  base::Status startBody(std::string_view rest);
  base::Status feedBody(std::string_view piece);
  base::Status parseWindow(bool final);
  base::Status parseFailed();
  std::string failureMessage();
  // Where in the body expat stands, as "line L, column C".
  std::string where() const;
  base::Status fail(std::string message);
  bool countHeldMemory();
  std::size_t heldBesideExpat() const;
  std::string needsMoreMemory() const;

  template <class Handle>
  static void guarded(void* self, Handle handle);
  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL onEnd(void* self, const XML_Char* name);
  static void XMLCALL onText(void* self, const XML_Char* text, int length);
  void open(const char* name, const char** attributes);
  void openChild(Node node, const char** attributes);
  void openSensor(const char** attributes);
  void openRecord();
  void openEntry(const char** attributes);
  void appendText(std::string_view piece);
  void close();
  void closeItem(Node node);
  void closeSensor();
  bool storeText(Node node);
  void captureText(bool on);
  void stop(std::optional<base::Error> failure);
  bool stopped() const { return phase_ != Phase::kBody || stopFailure_.has_value(); }

  const Wanted wanted_;
  DecodedDocument& decoded_;  // what is kept so far
  Phase phase_ = Phase::kProlog;
  base::Status status_;  // the outcome once the phase is kComplete or kFailed
  PrologScanner prolog_;
  ParserMemory memory_;
  XML_Parser parser_ = nullptr;
  std::vector<Node> stack_;      // the open elements that are read, root first
  std::uint64_t skipDepth_ = 0;  // open elements in the one being skipped, itself included
  // The open text element's text, measured; of the host name its first
  // bytes, as many as keptText() looks at; of the port its digits.
  std::size_t textBytes_ = 0;
  std::string text_;
  PortDigits port_;
  std::optional<base::Error> stopFailure_;  // why a handler stopped the parser
  std::optional<Sensor> sensor_;            // the selected sensor while its element is open
  std::optional<Readings> readings_;        // the first record's while it is open
  bool sensorListEnded_ = false;            // a "sensors" element of this body was closed
  bool keptForMissingSensor_ = false;       // the first record was read for no sensor

  // The piece of expat's own buffer being filled, and how much of it is.
  char* window_ = nullptr;
  std::size_t windowFilled_ = 0;
};

DocumentDecoder::DocumentDecoder(Wanted wanted)
    : impl_(std::make_unique<Impl>(std::move(wanted), decoded_)) {}
DocumentDecoder::~DocumentDecoder() = default;

base::Status DocumentDecoder::feed(std::string_view piece) {
  return impl_->feed(piece);
}
DecodedDocument DocumentDecoder::finish() {
  decoded_.Status = impl_->end();
  return std::move(decoded_);
}

DecodedDocument decodeDocument(std::string_view body, Wanted wanted) {
  DocumentDecoder decoder(std::move(wanted));
  static_cast<void>(decoder.feed(body));  // a failure is the result's Status
  return decoder.finish();
}

base::Status DocumentDecoder::Impl::feed(std::string_view piece) {
  switch (phase_) {
    case Phase::kProlog:
      return feedProlog(piece);
    case Phase::kBody:
      return feedBody(piece);
    default:
      return status_;
  }
}

base::Status DocumentDecoder::Impl::end() {
  switch (phase_) {
    case Phase::kProlog:
      return fail("no element found");
    case Phase::kBody: {
      base::Status parsed = parseWindow(true);
      if (phase_ == Phase::kBody) return fail("the body ended inside the root element");
      return parsed;
    }
    default:
      return status_;
  }
}

// expat would refuse stray text before the root and honour entity
// declarations of an internal subset; the prolog scanner passes over all of
// it, and expat sees the document from the root's "<" on.
base::Status DocumentDecoder::Impl::feedProlog(std::string_view piece) {
  base::Result<std::size_t> root = prolog_.scan(piece);
  if (!root.ok()) return fail(root.message());
  if (root.value() == PrologScanner::kNotYet) return {};
  return startBody(piece.substr(root.value()));
}

base::Status DocumentDecoder::Impl::startBody(std::string_view rest) {
  // The declaration, if any, was checked by the prolog scanner: UTF-8 only.
  {
    const ParserAtWork atWork(memory_);
    parser_ = XML_ParserCreate_MM("UTF-8", &kCountedMemory, nullptr);
  }
  if (parser_ == nullptr) throw std::bad_alloc();
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &Impl::onStart, &Impl::onEnd);
  phase_ = Phase::kBody;
  base::Status opened = feedBody("<");
  if (!opened.ok()) return opened;
  return feedBody(rest);
}

// expat's buffer grows with the pieces it is handed, so they are cut at
// fixed offsets from the root's "<": what it allocates, and so whether a
// document fits its memory, then depends on the bytes alone, not on how the
// network split them. The bytes go straight into that buffer. A token
// longer than a window is scanned again with every window that does not
// end it; expat defers those scans until enough has come, and its memory
// limit bounds the token.
base::Status DocumentDecoder::Impl::feedBody(std::string_view piece) {
  while (phase_ == Phase::kBody && !piece.empty()) {
    if (window_ == nullptr) {
      const ParserAtWork atWork(memory_);
      window_ = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(kDecodeWindowBytes)));
      if (window_ == nullptr) return parseFailed();
    }
    const std::size_t size = std::min(piece.size(), kDecodeWindowBytes - windowFilled_);
    std::copy_n(piece.data(), size, window_ + windowFilled_);
    windowFilled_ += size;
    piece.remove_prefix(size);
    if (windowFilled_ == kDecodeWindowBytes) {
      if (base::Status parsed = parseWindow(false); !parsed.ok()) return parsed;
    }
  }
  return status_;
}

// Parses the window as far as it is filled; `final` when the body has ended.
base::Status DocumentDecoder::Impl::parseWindow(bool final) {
  const ParserAtWork atWork(memory_);
  const auto filled = static_cast<int>(windowFilled_);
  window_ = nullptr;
  windowFilled_ = 0;
  if (XML_ParseBuffer(parser_, filled, final) != XML_STATUS_OK) return parseFailed();
  return {};
}

base::Status DocumentDecoder::Impl::parseFailed() {
  if (phase_ == Phase::kComplete) return status_;  // stopped at the root's end tag
  return fail(failureMessage());
}

std::string DocumentDecoder::Impl::failureMessage() {
  if (stopFailure_) return std::move(stopFailure_->message);
  if (memory_.refused) return needsMoreMemory();
  return std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at " + where();
}

// Counts what the decoder holds towards the limit; returns false when that
// takes the count past it.
bool DocumentDecoder::Impl::countHeldMemory() {
  memory_.decoder = heldBesideExpat();
  return memory_.mayGrow(0);
}

// The readings and the sensor ids, which are kept whole: every other text
// kept is short.
std::size_t DocumentDecoder::Impl::heldBesideExpat() const {
  std::size_t held = wanted_.heldBytes + (readings_ ? readings_->heldBytes() : 0);
  if (decoded_.FirstRecord) held += decoded_.FirstRecord->heldBytes();
  if (decoded_.Sensor) held += decoded_.Sensor->ID.capacity();
  if (sensor_) held += sensor_->ID.capacity();
  return held;
}

std::string DocumentDecoder::Impl::needsMoreMemory() const {
  return "the document needs more than " + std::to_string(kParserMemoryLimit >> 20) +
         " MiB to parse";
}

// expat counts lines from the root's "<", columns from 0, in characters.
std::string DocumentDecoder::Impl::where() const {
  const TextPosition root = prolog_.position();
  const auto line = static_cast<std::uint64_t>(XML_GetCurrentLineNumber(parser_));
  const auto column = static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(parser_));
  const std::uint64_t inBody = line == 1 ? root.column + column : column + 1;
  return "line " + std::to_string(root.line + line - 1) + ", column " + std::to_string(inBody);
}

// The sensor or the record the failure happened in is dropped: neither was
// counted or kept before its end tag.
base::Status DocumentDecoder::Impl::fail(std::string message) {
  sensor_.reset();
  readings_.reset();
  stack_.clear();
  phase_ = Phase::kFailed;
  status_ = base::Error{std::move(message)};
  return status_;
}

// No exception may unwind through expat's C frames: running out of memory
// in a handler stops the parse with an error instead.
template <class Handle>
void DocumentDecoder::Impl::guarded(void* self, Handle handle) {
  Impl& impl = *static_cast<Impl*>(self);
  try {
    handle(impl);
  } catch (const std::bad_alloc&) {
    impl.stop(base::Error{"out of memory"});
  }
}

void XMLCALL DocumentDecoder::Impl::onStart(void* self, const XML_Char* name,
                                            const XML_Char** attributes) {
  guarded(self, [name, attributes](Impl& impl) { impl.open(name, attributes); });
}

void XMLCALL DocumentDecoder::Impl::onEnd(void* self, const XML_Char*) {
  guarded(self, [](Impl& impl) { impl.close(); });
}

void XMLCALL DocumentDecoder::Impl::onText(void* self, const XML_Char* text, int length) {
  guarded(self, [text, length](Impl& impl) {
    impl.appendText(std::string_view(text, static_cast<std::size_t>(length)));
  });
}

void DocumentDecoder::Impl::appendText(std::string_view piece) {
  if (stopped()) return;
  if (piece.size() > kMaxTextBytes - textBytes_) return stop(base::Error{textTooLong()});
  textBytes_ += piece.size();
  const Node node = stack_.back();
  if (node == Node::kHostname) {
    text_.append(piece.substr(0, kKeptTextBytes + 1 - std::min(text_.size(), kKeptTextBytes + 1)));
  } else if (node == Node::kPort) {
    port_.append(piece);
  }
}

void DocumentDecoder::Impl::open(const char* name, const char** attributes) {
  if (stopped()) return;  // expat may still report an event after a stop
  if (skipDepth_ > 0) {
    ++skipDepth_;
    return;
  }
  if (stack_.empty()) {  // the root, whatever its name
    stack_.push_back(Node::kRoot);
    return;
  }
  std::optional<Node> node = childNode(stack_.back(), name);
  if (!node) {
    skipDepth_ = 1;
    captureText(false);
    return;
  }
  openChild(*node, attributes);
}

// The stack tells which item is open, so it grows before the item is read.
void DocumentDecoder::Impl::openChild(Node node, const char** attributes) {
  stack_.push_back(node);  // room for kMaxDepth is reserved: this cannot throw
  switch (node) {
    case Node::kSensor:
      openSensor(attributes);
      break;
    case Node::kRecord:
      openRecord();
      break;
    case Node::kEntry:
      openEntry(attributes);
      break;
    default:
      text_.clear();
      textBytes_ = 0;
      port_ = PortDigits();
      break;
  }
  captureText(holdsTextField(node));
}

void DocumentDecoder::Impl::openSensor(const char** attributes) {
  if (decoded_.SensorCount != wanted_.sensorAt) return;
  sensor_.emplace();
  readAttributes(attributes, kSensorFields, *sensor_);
  if (!countHeldMemory()) stop(base::Error{needsMoreMemory()});
}

// Only the first record's readings are kept, focused on the selected
// sensor when it is known by then, and on what the query for a sensor that
// was not found needs when the sensor list ended short of the position.
// Until then every sensor id's are kept.
void DocumentDecoder::Impl::openRecord() {
  if (!wanted_.firstRecord || decoded_.FirstRecord) return;
  if (wanted_.sensorId) {
    readings_.emplace(*wanted_.sensorId);
  } else if (decoded_.Sensor) {
    readings_.emplace(decoded_.Sensor->ID);
  } else if (sensorListEnded_) {
    readings_.emplace(std::string());
    keptForMissingSensor_ = true;
  } else {
    readings_.emplace();
  }
  if (!countHeldMemory()) stop(base::Error{needsMoreMemory()});
}

void DocumentDecoder::Impl::openEntry(const char** attributes) {
  if (!readings_) return;
  EntryAttributes read;
  readAttributes(attributes, kEntryFields, read);
  if (!readings_->keeps(read.sensorid)) return;
  const std::size_t others = memory_.held + heldBesideExpat() - readings_->heldBytes();
  const std::size_t room = others < kParserMemoryLimit ? kParserMemoryLimit - others : 0;
  if (!readings_->add(read.sensorid, entryOf(read.value), room)) {
    return stop(base::Error{needsMoreMemory()});
  }
  countHeldMemory();
}

void DocumentDecoder::Impl::close() {
  if (stopped()) return;
  if (skipDepth_ > 0) {
    if (--skipDepth_ == 0) captureText(holdsTextField(stack_.back()));
    return;
  }
  Node node = stack_.back();
  stack_.pop_back();
  if (holdsTextField(node) && !storeText(node)) return;
  closeItem(node);
  if (stack_.empty()) return stop(std::nullopt);
  captureText(false);  // no element that is read holds both children and a text field
}

// A sensor or record counts, and is kept, once its end tag is read.
void DocumentDecoder::Impl::closeItem(Node node) {
  if (node == Node::kSensor) {
    closeSensor();
  } else if (node == Node::kSensors) {
    sensorListEnded_ = true;
  } else if (node == Node::kRecord && readings_) {
    decoded_.FirstRecord = std::move(readings_);
    readings_.reset();
  }
}

// A second sensor list after the first record may still reach the position
// after the first record's readings were kept for a sensor not found: those
// cannot answer for the sensor, and a decode that went on would claim it has
// no reading.
void DocumentDecoder::Impl::closeSensor() {
  if (sensor_ && keptForMissingSensor_ && !sensor_->ID.empty()) {
    return stop(base::Error{"the sensor at position " + std::to_string(*wanted_.sensorAt) +
                            " is listed after its readings were passed over, at " + where()});
  }
  ++decoded_.SensorCount;
  if (sensor_) decoded_.Sensor = std::move(sensor_);
  sensor_.reset();
}

// Returns false when the text is no valid content for its element.
bool DocumentDecoder::Impl::storeText(Node node) {
  if (node == Node::kHostname) decoded_.Hostname = keptText(text_);
  if (node != Node::kPort || port_.valid()) return true;
  stop(base::Error{"the port is not a plain decimal number below 2^64, at " + where()});
  return false;
}

// Character data matters only inside a text element: elsewhere expat is not
// asked to report it at all, which spares a call for every run of white
// space between elements.
void DocumentDecoder::Impl::captureText(bool on) {
  XML_SetCharacterDataHandler(parser_, on ? &Impl::onText : nullptr);
}

// Stops the parser: at the root's end tag (no failure), so that nothing after
// it is read, or on a failure found by a handler.
void DocumentDecoder::Impl::stop(std::optional<base::Error> failure) {
  if (failure) {
    stopFailure_ = std::move(failure);
  } else {
    phase_ = Phase::kComplete;
  }
  XML_StopParser(parser_, XML_FALSE);
}

}  // namespace tevra
