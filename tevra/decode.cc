#include "tevra/decode.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/decimal.h"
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

bool opensListItem(Node node) {
  return node == Node::kSensor || node == Node::kRecord || node == Node::kEntry;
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

// expat holds every open element, some 140 bytes each: without a bound, a
// body of nothing but start tags would make a check hold fifty times its
// size. Documents worth reading stay far shallower.
constexpr std::uint64_t kMaxSkippedDepth = 10'000;

// A sensor, record or entry costs 80 to 120 bytes however short its element:
// a body of nothing but "<entry/>" would make a check hold ten times its
// size, and a failed fetch is followed by a second one that adds to what the
// first kept. Counting what the record already holds bounds both together.
// The bound leaves room for tens of thousands of sensors with an entry each.
constexpr std::size_t kMaxListItems = 65'536;

// Device texts are names and dates of some dozens of bytes. A text that is
// kept costs its length again on top of what expat holds while reading it,
// and the second fetch after a failed one copies everything the first kept:
// texts past this bound fail the decode instead.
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

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads an optional "-", then at most 15 digits with an optional point
// among them, exactly as base::readDecimal would: such digits and the power
// of ten both are exact doubles, so one division rounds correctly. Returns
// false for any other text. Device values mostly have this form.
bool readShortDecimal(const char* text, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  bool negative = *text == '-';
  text += negative ? 1 : 0;
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = 0;
  bool point = false;
  for (; *text != '\0'; ++text) {
    if (*text == '.' && !point) {
      point = true;
      continue;
    }
    if (*text < '0' || *text > '9' || ++count > 15) return false;
    digits = digits * 10 + static_cast<std::uint64_t>(*text - '0');
    fraction += point ? 1 : 0;
  }
  if (count == 0) return false;
  value = static_cast<double>(digits) / kPowersOfTen[fraction];
  value = negative ? -value : value;
  return true;
}

// Returns the value of a floating-point attribute, or nothing for a text that
// is not a number or is beyond a double's range.
std::optional<double> readNumber(const char* text) {
  double value = 0;
  if (readShortDecimal(text, value)) return value;
  base::Result<double> number = base::readDecimal(text);
  if (!number.ok()) return std::nullopt;
  return number.value();
}

// Returns the value of a floating-point attribute; 0 for any text that is not
// a number or is beyond a double's range.
double readFloat(const char* text) {
  return readNumber(text).value_or(0);
}

// Returns the value of an optional sign followed by digits; 0 for any other
// text and for values beyond 64 bits.
std::int64_t readInteger(std::string_view text) {
  bool signed_ = !text.empty() && (text[0] == '+' || text[0] == '-');
  std::string_view digits = signed_ ? text.substr(1) : text;
  if (digits.empty() || !allDigits(digits)) return 0;
  std::string_view number = text[0] == '+' ? digits : text;  // from_chars takes no "+"
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc() ? value : 0;
}

// Returns the port number of `text` when it is digits only, below 2^64.
std::optional<std::uint64_t> readPort(std::string_view text) {
  if (text.empty() || !allDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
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
    {"name", [](Sensor& sensor, const char* text) { sensor.Name = text; }},
    {"unit", [](Sensor& sensor, const char* text) { sensor.Unit = text; }},
    {"status", [](Sensor& sensor, const char* text) { sensor.Status = readInteger(text); }},
    {"uplim", [](Sensor& sensor, const char* text) { sensor.UpperLimit = readFloat(text); }},
    {"lolim", [](Sensor& sensor, const char* text) { sensor.LowerLimit = readFloat(text); }},
};

constexpr AttributeField<Entry> kEntryFields[] = {
    {"sensorid", [](Entry& entry, const char* text) { entry.Sensorid = text; }},
    {"name", [](Entry& entry, const char* text) { entry.Name = text; }},
    {"value",
     [](Entry& entry, const char* text) {
       const std::optional<double> number = readNumber(text);
       entry.Value = number.value_or(0);
       entry.HasValue = number.has_value();
     }},
    {"trend", [](Entry& entry, const char* text) { entry.Trend = readFloat(text); }},
};

// Sets the fields of `record` from the first attribute of each local name
// in `fields`; later attributes of the same local name are ignored.
template <class Record, std::size_t N>
void readAttributes(const char** attributes, const AttributeField<Record> (&fields)[N],
                    Record& record) {
  static_assert(N <= 32, "one bit per name");
  std::uint32_t seen = 0;
  for (; *attributes != nullptr; attributes += 2) {
    std::size_t index = findLocalName(
        attributes[0], fields, [](const AttributeField<Record>& field) { return field.name; });
    if (index == N || (seen >> index & 1) != 0) continue;
    seen |= std::uint32_t{1} << index;
    fields[index].assign(record, attributes[1]);
  }
}

// Returns the number of sensors, records and entries `data` holds.
std::size_t listItemsIn(const TevraData& data) {
  std::size_t items = data.Sensors.Sensor.size() + data.Data.Record.size();
  for (const Record& record : data.Data.Record) items += record.Entry.size();
  return items;
}

}  // namespace

class DocumentDecoder::Impl {
 public:
  explicit Impl(TevraData& into) : into_(into), items_(listItemsIn(into)) {
    stack_.reserve(kMaxDepth);
  }
  ~Impl() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void expectBodySize(std::uint64_t bytes);
  base::Status feed(std::string_view piece);
  base::Status finish();
  bool complete() const { return phase_ == Phase::kComplete; }

 private:
  enum class Phase { kProlog, kBody, kComplete, kFailed };

  base::Status feedProlog(std::string_view piece);
  base::Status startBody(std::string_view rest);
  base::Status feedBody(std::string_view piece);
  base::Status parse(std::string_view bytes, bool final);
  base::Status parseFailed();
  std::string failureMessage();
  // Where in the body expat stands, as "line L, column C".
  std::string where() const;
  base::Status fail(std::string message);

  template <class Handle>
  static void guarded(void* self, Handle handle);
  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL onEnd(void* self, const XML_Char* name);
  static void XMLCALL onText(void* self, const XML_Char* text, int length);
  void open(const char* name, const char** attributes);
  void openChild(Node node, const char** attributes);
  bool addListItem(Node node);
  void fill(Node node, const char** attributes);
  bool tagFits();
  void appendText(std::string_view piece);
  void reserveEntries(Record& record);
  void reserveSensors();
  void close();
  bool storeText(Node node);
  std::string& textField(Node node);
  void captureText(bool on);
  void stop(std::optional<base::Error> failure);
  bool stopped() const { return phase_ != Phase::kBody || stopFailure_.has_value(); }

  TevraData& into_;
  Phase phase_ = Phase::kProlog;
  base::Status status_;  // the outcome once the phase is kComplete or kFailed
  PrologScanner prolog_;
  XML_Parser parser_ = nullptr;
  std::vector<Node> stack_;      // the open elements that are read, root first
  std::uint64_t skipDepth_ = 0;  // open elements in the one being skipped, itself included
  std::string text_;             // the text so far of the open text element
  std::optional<base::Error> stopFailure_;  // why a handler stopped the parser
  std::size_t items_;                       // sensors, records and entries the record holds
  bool entriesReserved_ = false;
  std::size_t expectedSensors_ = 0;  // a guess from the body's length

  // Bytes given to expat so far, how many of them it holds as an unfinished
  // token, and pieces held back until they outweigh that token.
  std::uint64_t fed_ = 0;
  std::uint64_t unparsed_ = 0;
  std::string held_;
};

DocumentDecoder::DocumentDecoder(TevraData& into) : impl_(std::make_unique<Impl>(into)) {}
DocumentDecoder::~DocumentDecoder() = default;

void DocumentDecoder::expectBodySize(std::uint64_t bytes) {
  impl_->expectBodySize(bytes);
}

base::Status DocumentDecoder::feed(std::string_view piece) {
  return impl_->feed(piece);
}
base::Status DocumentDecoder::finish() {
  return impl_->finish();
}
bool DocumentDecoder::complete() const {
  return impl_->complete();
}

base::Status decodeDocument(std::string_view body, TevraData& into) {
  DocumentDecoder decoder(into);
  base::Status fed = decoder.feed(body);
  if (!fed.ok()) return fed;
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

base::Status DocumentDecoder::Impl::finish() {
  switch (phase_) {
    case Phase::kProlog:
      return fail("no element found");
    case Phase::kBody: {
      base::Status parsed = parse(held_, true);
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
  parser_ = XML_ParserCreate("UTF-8");
  if (parser_ == nullptr) throw std::bad_alloc();
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &Impl::onStart, &Impl::onEnd);
  phase_ = Phase::kBody;
  base::Status opened = parse("<", false);
  if (!opened.ok()) return opened;
  return feedBody(rest);
}

// expat scans an unfinished token again from its start on every call, so a
// long token fed in small pieces would cost quadratic time. While the
// unfinished token is long, pieces are held back until they are at least as
// long as it: then every call costs at most twice the new bytes. Tokens of
// real documents are far shorter than that bound, so their pieces are read
// at once and complete() turns true with the piece that ends the root.
base::Status DocumentDecoder::Impl::feedBody(std::string_view piece) {
  constexpr std::uint64_t kLongToken = 1024;
  if (phase_ != Phase::kBody) return status_;
  if (unparsed_ >= kLongToken && held_.size() + piece.size() < unparsed_) {
    held_.append(piece);
    return {};
  }
  if (!held_.empty()) {
    held_.append(piece);
    piece = held_;
  }
  base::Status parsed = parse(piece, false);
  held_.clear();
  return parsed;
}

base::Status DocumentDecoder::Impl::parse(std::string_view bytes, bool final) {
  constexpr std::size_t kMaxCall = std::size_t{1} << 30;  // expat takes an int length
  do {
    std::string_view chunk = bytes.substr(0, kMaxCall);
    bytes.remove_prefix(chunk.size());
    fed_ += chunk.size();
    bool last = final && bytes.empty();
    if (XML_Parse(parser_, chunk.data(), static_cast<int>(chunk.size()), last) != XML_STATUS_OK) {
      return parseFailed();
    }
  } while (!bytes.empty());
  // After a call returns, expat's position is the start of what it holds.
  XML_Index position = XML_GetCurrentByteIndex(parser_);
  unparsed_ = position < 0 ? 0 : fed_ - static_cast<std::uint64_t>(position);
  return {};
}

base::Status DocumentDecoder::Impl::parseFailed() {
  if (phase_ == Phase::kComplete) return status_;  // stopped at the root's end tag
  return fail(failureMessage());
}

std::string DocumentDecoder::Impl::failureMessage() {
  if (stopFailure_) return std::move(stopFailure_->message);
  return std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at " + where();
}

// expat counts lines from the root's "<", columns from 0, in characters.
std::string DocumentDecoder::Impl::where() const {
  const TextPosition root = prolog_.position();
  const auto line = static_cast<std::uint64_t>(XML_GetCurrentLineNumber(parser_));
  const auto column = static_cast<std::uint64_t>(XML_GetCurrentColumnNumber(parser_));
  const std::uint64_t inBody = line == 1 ? root.column + column : column + 1;
  return "line " + std::to_string(root.line + line - 1) + ", column " + std::to_string(inBody);
}

// Drops the list item the failure happened in: a sensor, or a record with
// all its entries.
base::Status DocumentDecoder::Impl::fail(std::string message) {
  if (std::find(stack_.begin(), stack_.end(), Node::kRecord) != stack_.end()) {
    into_.Data.Record.pop_back();
  } else if (std::find(stack_.begin(), stack_.end(), Node::kSensor) != stack_.end()) {
    into_.Sensors.Sensor.pop_back();
  }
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
  if (piece.size() > kMaxTextBytes - text_.size()) return stop(base::Error{textTooLong()});
  text_.append(piece);
}

void DocumentDecoder::Impl::open(const char* name, const char** attributes) {
  if (stopped()) return;  // expat may still report an event after a stop
  if (skipDepth_ > 0) {
    if (++skipDepth_ > kMaxSkippedDepth) stop(base::Error{"elements nested too deeply"});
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

// Appends an empty item to `list`, growing it fourfold when it is full.
// Each regrowth copies the whole list into fresh memory, and capacity never
// written costs none, so large steps keep a device with thousands of sensors
// from touching twice the memory its list needs.
template <class T>
void appendItem(std::vector<T>& list) {
  if (list.size() == list.capacity()) list.reserve(std::max<std::size_t>(16, 4 * list.capacity()));
  list.emplace_back();
}

// List items are added when they open, so that their children can fill them
// in place; a failure inside one removes it again. The stack tells which
// item is open, so it grows between adding an item and filling it.
void DocumentDecoder::Impl::openChild(Node node, const char** attributes) {
  if (!opensListItem(node)) {
    text_.clear();
  } else if (!addListItem(node)) {
    return;
  }
  stack_.push_back(node);  // room for kMaxDepth is reserved: this cannot throw
  fill(node, attributes);
  captureText(holdsTextField(node));
}

// Appends an empty item to the list of `node`; returns false, having stopped
// the parse, when the record already holds as many items as it may.
bool DocumentDecoder::Impl::addListItem(Node node) {
  if (items_ >= kMaxListItems) {
    stop(base::Error{"more than " + std::to_string(kMaxListItems) +
                     " sensors, records and entries in all"});
    return false;
  }
  ++items_;
  switch (node) {
    case Node::kSensor:
      reserveSensors();
      appendItem(into_.Sensors.Sensor);
      break;
    case Node::kRecord:
      into_.Data.Record.emplace_back();
      break;
    default:
      into_.Data.Record.back().Entry.emplace_back();
      break;
  }
  return true;
}

void DocumentDecoder::Impl::fill(Node node, const char** attributes) {
  switch (node) {
    case Node::kSensor:
      if (tagFits()) readAttributes(attributes, kSensorFields, into_.Sensors.Sensor.back());
      break;
    case Node::kRecord:
      reserveEntries(into_.Data.Record.back());
      break;
    case Node::kEntry:
      if (tagFits()) {
        readAttributes(attributes, kEntryFields, into_.Data.Record.back().Entry.back());
      }
      break;
    default:
      break;
  }
}

// Returns true iff the start tag being read is no longer than a text may be,
// so that none of its attribute values, which are never longer than the tag,
// is too long to keep; stops the parse otherwise.
bool DocumentDecoder::Impl::tagFits() {
  if (static_cast<std::size_t>(XML_GetCurrentByteCount(parser_)) <= kMaxTextBytes) return true;
  stop(base::Error{textTooLong()});
  return false;
}

// A device's document spends some 60 bytes on a sensor's element and as
// many on each of its entries, so a sensor for every 64 bytes of body is
// rarely too few; capacity never written costs no memory, while growing the
// list copies it. The guess is bounded by the items the record may still
// take.
void DocumentDecoder::Impl::expectBodySize(std::uint64_t bytes) {
  constexpr std::uint64_t kBytesPerSensor = 64;
  const std::size_t room = items_ < kMaxListItems ? kMaxListItems - items_ : 0;
  expectedSensors_ =
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes / kBytesPerSensor, room));
}

void DocumentDecoder::Impl::reserveSensors() {
  if (expectedSensors_ == 0) return;
  std::vector<Sensor>& sensors = into_.Sensors.Sensor;
  sensors.reserve(sensors.size() + expectedSensors_);
  expectedSensors_ = 0;  // once: later sensors grow the list as usual
}

// Devices send one entry per sensor in a record, so the first record gets
// room for that many at once: growing the list step by step would copy it
// and touch twice the memory. Only the first, to bound what a document of
// many sparse records can reserve.
void DocumentDecoder::Impl::reserveEntries(Record& record) {
  if (entriesReserved_) return;
  entriesReserved_ = true;
  record.Entry.reserve(into_.Sensors.Sensor.size());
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
  if (stack_.empty()) return stop(std::nullopt);
  captureText(false);  // no element that is read holds both children and a text field
}

// Returns false when the text is no valid content for its element.
bool DocumentDecoder::Impl::storeText(Node node) {
  if (node != Node::kPort) {
    textField(node) = text_;
    return true;
  }
  std::optional<std::uint64_t> port = readPort(text_);
  if (!port) {
    stop(base::Error{"the port is not a plain decimal number below 2^64, at " + where()});
    return false;
  }
  into_.Port = *port;
  return true;
}

// The text fields of the document and of a record, each beside the element
// that holds it.
constexpr std::pair<Node, std::string TevraData::*> kDocumentTexts[] = {
    {Node::kVersion, &TevraData::Version},
    {Node::kHostname, &TevraData::Hostname},
    {Node::kIP, &TevraData::IP},
    {Node::kDateGmt, &TevraData::DateGmt},
    {Node::kDateLocal, &TevraData::DateLocal},
    {Node::kContact, &TevraData::Contact},
    {Node::kLocation, &TevraData::Location},
};
constexpr std::pair<Node, std::string Record::*> kRecordTexts[] = {
    {Node::kTimestamp, &Record::Timestamp},
    {Node::kDate, &Record::Date},
    {Node::kTime, &Record::Time},
};

std::string& DocumentDecoder::Impl::textField(Node node) {
  for (const auto& [holder, field] : kRecordTexts) {
    if (holder == node) return into_.Data.Record.back().*field;
  }
  for (const auto& [holder, field] : kDocumentTexts) {
    if (holder == node) return into_.*field;
  }
  return into_.Location;  // not reached: holdsTextField(node) is true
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
