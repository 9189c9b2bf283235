/*
 * Checks the tevra decoder by comparing a one-shot decodeDocument with a DocumentDecoder fed the
 * same bytes in pieces. Each check turns a DecodedDocument, or the TevraData that merged builds,
 * into a text view so that expectations are plain strings. The view holds the host name, the
 * sensor count, the sensor at the asked position, and the first record's entry for that sensor's
 * id. Helpers cut bodies at every byte, at random offsets or at fixed offsets, so a verdict that
 * depended on how the bytes arrive would show. Later tests cover memory bounds, the cutting of
 * kept texts, entries sent before the sensor list, and a second fetch read for what wantedAfter
 * says the first left unknown.
 */
#include "tevra/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tevra {
namespace {

// Texts in the views below are quoted with control characters escaped.
std::string quote(const std::string& text) {
  // Only newline, tab and carriage return are escaped. Quotes, backslashes and non-ASCII bytes
  // pass through raw, so an expected view such as "a&b<>'\"AB" holds an unescaped quote inside the
  // quoted text.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// %.17g prints enough digits to tell any two doubles apart, so two values match as text only when
// they are the same double. For example, 35.0 prints as "35" and 0.1 as "0.10000000000000001".
std::string number(double value) {
  // The longest %.17g output is a sign, 17 digits, a point and an exponent such as e-308, about 24
  // characters, so 32 bytes always hold it with its terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// What a check sees of what a document gave when it asks for the sensor at
// some position: the device's name when the document gives one, the number
// of sensors, that sensor, and what the value query finds for its id in the
// first record.
std::string sensorsView(std::size_t count, const std::optional<Sensor>& s) {
  // The count line is always present. The sensor line is added only when the decode selected a
  // sensor, so asking one past the list yields just "Sensors=N\n".
  std::string out = "Sensors=" + std::to_string(count) + "\n";
  if (!s) return out;
  return out + "Sensor ID=" + quote(s->ID) + " Name=" + quote(s->Name) + " Unit=" + quote(s->Unit) +
         " UpperLimit=" + number(s->UpperLimit) + " LowerLimit=" + number(s->LowerLimit) + "\n";
}

// find returns an empty optional when the record has no entry for the id, shown as "none". This
// differs from an entry with Value=0.
std::string entryView(const Readings& record, const std::string& id) {
  const std::optional<Entry> entry = record.find(id);
  return "entry for " + quote(id) + ": " + (entry ? "Value=" + number(entry->Value) : "none");
}

// Hostname is optional here, so a document that gave none prints no line, while <hostname/> prints
// Hostname="". Without a selected sensor, the record is queried for the empty id.
std::string view(const DecodedDocument& d) {
  std::string out = d.Hostname ? "Hostname=" + quote(*d.Hostname) + "\n" : "";
  out += sensorsView(d.SensorCount, d.Sensor);
  if (!d.FirstRecord) return out;
  return out + "Record, " + entryView(*d.FirstRecord, d.Sensor ? d.Sensor->ID : "") + "\n";
}

// Starts from an empty TevraData, so the decode is told that nothing is held yet and only the
// position decides what it keeps.
Wanted at(std::int64_t position) {
  return wantedAfter(TevraData{}, position);
}

// ok folds together the feed and finish statuses. record is view() of what finish returned, even
// when the decode failed.
struct Outcome {
  bool ok;
  std::string record;
};

// cuts are absolute offsets into body that must ascend. Each piece runs from the previous cut to
// the next, and whatever follows the last cut is fed at the end.
Outcome decodeInPieces(std::string_view body, const std::vector<std::size_t>& cuts,
                       std::int64_t position) {
  DocumentDecoder decoder(at(position));
  std::size_t from = 0;
  bool ok = true;
  for (std::size_t cut : cuts) {
    // The feed status is reassigned, not ANDed, on each pass.
    ok = decoder.feed(body.substr(from, cut - from)).ok();
    from = cut;
  }
  // This final feed happens even with no cuts, so an empty cut list sends the whole body as one
  // piece. It is non-empty whenever the last cut lies before the end.
  ok = decoder.feed(body.substr(from)).ok() && ok;
  // finish is called whatever the feeds returned, so its Status also counts towards the outcome.
  const DecodedDocument decoded = decoder.finish();
  return {decoded.Status.ok() && ok, view(decoded)};
}

// The one-shot path that every piecewise decode is compared against.
Outcome decodeWhole(std::string_view body, std::int64_t position) {
  const DecodedDocument decoded = decodeDocument(body, at(position));
  return {decoded.Status.ok(), view(decoded)};
}

// Cuts at 1 … size-1 turn a body of n bytes into n one-byte feeds. A body of zero or one byte gets
// no cuts and goes in one feed.
std::vector<std::size_t> everyByte(std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < size; ++i) cuts.push_back(i);
  return cuts;
}

// Steps of 1 to 7 bytes keep every piece short, so tokens often straddle feeds. For a size of 10
// with steps 3, 4 and 5, the cuts are 3 and 7 and the pieces are 3, 4 and 3 bytes long.
std::vector<std::size_t> randomCuts(std::size_t size, std::mt19937& random) {
  std::vector<std::size_t> cuts;
  std::uniform_int_distribution<std::size_t> step(1, 7);
  for (std::size_t at = step(random); at < size; at += step(random)) cuts.push_back(at);
  return cuts;
}

// One table row: a trace name, the body, whether the decode must succeed, and the expected views.
struct Case {
  const char* what;
  std::string body;
  // The expected status, identical whether the body arrives whole or in pieces.
  bool ok;
  // What the decode gives asked for the sensor at position 0, 1, ... and,
  // last, one past the sensors it lists, as far as it decodes.
  std::vector<std::string> seen;
};

// A document that gave no host name, sensor or record.
const std::vector<std::string> kNothingKept = {"Sensors=0\n"};

// Each row's seen vector sets how many positions are asked. "two sensors elements" has six views:
// five sensors listed across both lists, then one past them. For failing rows the views show what
// the decode kept before it stopped. For example, "failure inside a sensor drops it" still reports
// the host name and its first sensor with Sensors=1, and "junk after the root's end" succeeds
// because nothing after the root's end tag is read.
const Case kCases[] = {
    // The root and the prolog.
    {"root by any name",
     "<anything><hostname>h</hostname></anything>",
     true,
     {"Hostname=\"h\"\nSensors=0\n"}},
    {"root attributes ignored", "<root hostname='x' a:b='c'><ip>i</ip></root>", true, kNothingKept},
    {"empty root element", "<root/>", true, kNothingKept},
    {"full prolog",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
     "<!-- a comment with <root> and ' inside -->\n<?xml-stylesheet href=\"a?b\"?>\n"
     "<!DOCTYPE root SYSTEM \"x>y\" [\n  <!ENTITY e \"]>\">\n  <!-- ]> ' -->\n"
     "  <?pi ]>?>\n  <!ATTLIST root a CDATA '>'>\n]>\nstray text \xC2\xB0 here\n"
     "<root><hostname>h</hostname></root>",
     true,
     {"Hostname=\"h\"\nSensors=0\n"}},
    {"doctype without subset", "<!DOCTYPE root><root><ip>i</ip></root>", true, kNothingKept},
    {"declaration in lower-case utf-8, single quotes",
     "<?xml version='1.0' encoding='utf-8'?><r><ip>i</ip></r>", true, kNothingKept},
    {"declaration without encoding", "<?xml version=\"1.0\"?><r><ip>i</ip></r>", true,
     kNothingKept},
    {"ISO-8859-1 declared, ASCII bytes",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><ip>i</ip></r>", false, kNothingKept},
    {"version 1.1", "<?xml version=\"1.1\" encoding=\"UTF-8\"?><r><ip>i</ip></r>", false,
     kNothingKept},
    {"malformed declaration", "<?xml version=1.0?><r><ip>i</ip></r>", false, kNothingKept},
    {"invalid UTF-8 before the root", "\xB0<r><ip>i</ip></r>", false, kNothingKept},
    {"control character before the root", "\x01<r><ip>i</ip></r>", false, kNothingKept},
    {"'<' starting no markup before the root", "a < b <r><ip>i</ip></r>", false, kNothingKept},
    {"end tag before the root", "</r><r><ip>i</ip></r>", false, kNothingKept},
    {"declaration after the root's start", "<r><?xml version='1.0'?><ip>i</ip></r>", false,
     kNothingKept},
    {"empty body", "", false, kNothingKept},
    {"text only", "just text", false, kNothingKept},
    {"prolog only", "<?xml version=\"1.0\"?><!-- no element -->", false, kNothingKept},
    {"unclosed root", "<r><ip>i</ip>", false, kNothingKept},
    {"mismatched end tag", "<r><ip>i</ip><hostname>h</ip></r>", false, kNothingKept},
    {"attribute given twice", "<r><sensors><sensor id='0' id='1'/></sensors></r>", false,
     kNothingKept},
    {"unquoted attribute", "<r><sensors><sensor id=0/></sensors></r>", false, kNothingKept},
    {"junk after the root's end", "<r><ip>i</ip></r><<<&junk;\xFF</r>", true, kNothingKept},

    // Names.
    {"prefixes without bindings",
     "<t:r><x:hostname>h</x:hostname><a:sensors><b:sensor c:id='0' name='T' unit='C' "
     "status='0' uplim='35' lolim='10'/></a:sensors></t:r>",
     true,
     {"Hostname=\"h\"\nSensors=1\nSensor ID=\"0\" Name=\"T\" Unit=\"C\" UpperLimit=35 "
      "LowerLimit=10\n",
      "Hostname=\"h\"\nSensors=1\n"}},
    {"names are case-sensitive", "<r><HostName>h</HostName><IP>i</IP></r>", true, kNothingKept},
    {"first attribute of a local name counts",
     "<r><sensors><sensor a:id='0' b:id='1' id='2' name='T' unit='C' uplim='35' "
     "lolim='10'/></sensors></r>",
     true,
     {"Sensors=1\nSensor ID=\"0\" Name=\"T\" Unit=\"C\" UpperLimit=35 LowerLimit=10\n",
      "Sensors=1\n"}},
    {"unknown elements skipped at every level",
     "<r><other><hostname>no</hostname><sensors><sensor id='no'/></sensors></other>"
     "<sensors><group><sensor id='no'/></group><sensor id='0' name='T' unit='C' uplim='35' "
     "lolim='10'><sensor id='no'/></sensor></sensors>"
     "<data><record><x><entry sensorid='no'/></x><entry sensorid='1'><entry/></entry></record>"
     "</data></r>",
     true,
     {"Sensors=1\nSensor ID=\"0\" Name=\"T\" Unit=\"C\" UpperLimit=35 LowerLimit=10\nRecord, entry "
      "for \"0\": none\n",
      "Sensors=1\nRecord, entry for \"\": none\n"}},
    {"fields only at their own level",
     "<r><timestamp>no</timestamp><sensor id='no'/><record/><data><entry/><hostname>no</hostname>"
     "</data></r>",
     true, kNothingKept},

    // Text fields.
    {"hostname keeps surrounding spaces",
     "<r><hostname> lab1 </hostname></r>",
     true,
     {"Hostname=\" lab1 \"\nSensors=0\n"}},
    {"references, CDATA and comments",
     "<r><hostname>a&amp;b&lt;&gt;&apos;&quot;&#65;&#x42;<![CDATA[<c>&amp;]]><!--x--><?p?>d"
     "</hostname></r>",
     true,
     {"Hostname=\"a&b<>'\"AB<c>&amp;d\"\nSensors=0\n"}},
    {"text of skipped children left out",
     "<r><hostname>a<b>skip<c>x</c></b>c</hostname></r>",
     true,
     {"Hostname=\"ac\"\nSensors=0\n"}},
    {"line ends normalised in text", "<r><contact>a\r\nb\rc\n</contact></r>", true, kNothingKept},
    {"empty text element", "<r><location/></r>", true, kNothingKept},
    {"last occurrence of a text element counts", "<r><version>1</version><version>2</version></r>",
     true, kNothingKept},
    {"every text field",
     "<r><version>v</version><hostname>h</hostname><ip>i</ip><date_gmt>g</date_gmt>"
     "<date_local>l</date_local><contact>c</contact><location>o</location>"
     "<data><record><timestamp>t</timestamp><date>d</date><datetime>m</datetime><time>no</time>"
     "</record></data></r>",
     true,
     {"Hostname=\"h\"\nSensors=0\nRecord, entry for \"\": none\n"}},

    // Entities and characters.
    {"undefined entity", "<r><ip>i</ip><hostname>&nbsp;</hostname></r>", false, kNothingKept},
    {"entity declared in the internal subset",
     "<!DOCTYPE r [<!ENTITY e \"x\">]><r><hostname>&e;</hostname></r>", false, kNothingKept},
    {"undefined entity in an attribute", "<r><sensors><sensor id='&e;'/></sensors></r>", false,
     kNothingKept},
    {"billion laughs",
     "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><hostname>&c;</hostname></r>",
     false, kNothingKept},
    {"invalid UTF-8 in an attribute",
     "<r><sensors><sensor id='0' name='T' unit='C' uplim='35' lolim='10'/>"
     "<sensor unit='\xB0'/></sensors></r>",
     false,
     {"Sensors=1\nSensor ID=\"0\" Name=\"T\" Unit=\"C\" UpperLimit=35 LowerLimit=10\n",
      "Sensors=1\n"}},
    {"invalid UTF-8 in text", "<r><hostname>\xC3</hostname></r>", false, kNothingKept},
    {"character reference outside XML's range", "<r><hostname>&#0;</hostname></r>", false,
     kNothingKept},
    {"control character in text", "<r><hostname>\x01</hostname></r>", false, kNothingKept},
    {"degree sign in UTF-8",
     "<r><sensors><sensor id='0' name='T' unit='\xC2\xB0' uplim='35' lolim='10'/></sensors></r>",
     true,
     {"Sensors=1\nSensor ID=\"0\" Name=\"T\" Unit=\"\xC2"
      "\xB0"
      "\" UpperLimit=35 LowerLimit=10\n",
      "Sensors=1\n"}},

    // Attributes.
    {"attribute references and white space",
     "<r><sensors><sensor id=' 0 ' name='a&lt;b&#9;c&#10;d\te\nf\r\ng'/></sensors></r>",
     true,
     {"Sensors=1\nSensor ID=\" 0 \" Name=\"a<b\\tc\\nd e f g\" Unit=\"\" UpperLimit=0 "
      "LowerLimit=0\n",
      "Sensors=1\n"}},
    {"numeric attributes that are not numbers",
     "<r><sensors><sensor status='0x07' uplim='' lolim=' 10'/><sensor status='7.0' "
     "uplim='1_0' lolim='0x10'/></sensors><data><record><entry value='21,5' trend='10 '/>"
     "</record></data></r>",
     true,
     {"Sensors=2\nSensor ID=\"\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\nRecord, entry for "
      "\"\": Value=0\n",
      "Sensors=2\nSensor ID=\"\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\nRecord, entry for "
      "\"\": Value=0\n",
      "Sensors=2\nRecord, entry for \"\": Value=0\n"}},
    // Nothing reads "status": no text of it, wherever it stands, may
    // disturb the attributes that are read.
    {"status is not read",
     "<r><sensors><sensor status='9223372036854775808' id='a' uplim='1'/>"
     "<sensor id='b' status='x' lolim='-2'/><sensor status='' name='N' unit='u' a:status='-'/>"
     "</sensors></r>",
     true,
     {"Sensors=3\nSensor ID=\"a\" Name=\"\" Unit=\"\" UpperLimit=1 LowerLimit=0\n",
      "Sensors=3\nSensor ID=\"b\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=-2\n",
      "Sensors=3\nSensor ID=\"\" Name=\"N\" Unit=\"u\" UpperLimit=0 LowerLimit=0\n",
      "Sensors=3\n"}},
    {"floating-point values",
     "<r><data><record><entry sensorid='a' value='NaN' trend='-Inf'/>"
     "<entry sensorid='b' value='1e400' trend='-1.5e-3'/><entry value='+.5' trend='4.9e-324'/>"
     "</record></data></r>",
     true,
     {"Sensors=0\nRecord, entry for \"\": Value=0.5\n"}},

    {"decimal values rounded to the nearest double",
     "<r><data><record><entry value='21.456'/><entry value='-0.5'/><entry value='0.1'/><entry "
     "value='123456789012345'/><entry value='1234567890123456'/><entry "
     "value='9007199254740993'/><entry value='0.000000000000001'/><entry "
     "value='99999999999999.9'/><entry value='-0'/><entry value='5.'/><entry value='.5'/><entry "
     "value='1.2.3'/><entry value='-'/><entry value='-.'/></record></data></r>",
     true,
     {"Sensors=0\nRecord, entry for \"\": Value=0\n"}},

    // The port.
    {"port", "<r><port>80</port></r>", true, kNothingKept},
    {"largest port", "<r><port>18446744073709551615</port></r>", true, kNothingKept},
    {"port from a reference and CDATA", "<r><port>&#56;<![CDATA[0]]></port></r>", true,
     kNothingKept},
    {"last port counts", "<r><port>1</port><port>2</port></r>", true, kNothingKept},
    {"port with a line break",
     "<r><hostname>h</hostname><port>80\n</port><ip>i</ip></r>",
     false,
     {"Hostname=\"h\"\nSensors=0\n"}},
    {"empty port", "<r><port></port></r>", false, kNothingKept},
    {"port of 2^64", "<r><port>18446744073709551616</port></r>", false, kNothingKept},
    {"port with a sign", "<r><port>+80</port></r>", false, kNothingKept},
    {"port with a space", "<r><port> 80</port></r>", false, kNothingKept},
    {"bad port after a good one", "<r><port>80</port><port>x</port></r>", false, kNothingKept},

    // Lists.
    {"two sensors elements",
     "<r><sensors><sensor id='1'/><sensor id='2'/></sensors><ip>i</ip>"
     "<sensors><sensor id='3'/><sensor id='4'/><sensor id='5'/></sensors></r>",
     true,
     {"Sensors=5\nSensor ID=\"1\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n",
      "Sensors=5\nSensor ID=\"2\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n",
      "Sensors=5\nSensor ID=\"3\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n",
      "Sensors=5\nSensor ID=\"4\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n",
      "Sensors=5\nSensor ID=\"5\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n", "Sensors=5\n"}},
    {"two data elements",
     "<r><data><record><timestamp>1</timestamp></record></data>"
     "<data/><data><record><timestamp>2</timestamp><entry sensorid='x'/></record></data></r>",
     true,
     {"Sensors=0\nRecord, entry for \"\": none\n"}},

    // Failure part-way.
    {"failure inside a sensor drops it",
     "<r><hostname>h</hostname><sensors><sensor id='0' name='T' unit='C' uplim='35' lolim='10'/>"
     "<sensor id='b'><x>&bad;</x></sensor><sensor id='c'/></sensors></r>",
     false,
     {"Hostname=\"h\"\nSensors=1\nSensor ID=\"0\" Name=\"T\" Unit=\"C\" UpperLimit=35 "
      "LowerLimit=10\n",
      "Hostname=\"h\"\nSensors=1\n"}},
    {"failure inside an entry drops its record",
     "<r><data><record><timestamp>1</timestamp></record><record><timestamp>2</timestamp>"
     "<entry sensorid='a'/><entry sensorid='b' value='1' <</record></data></r>",
     false,
     {"Sensors=0\nRecord, entry for \"\": none\n"}},
    {"failure inside a text element keeps the old text",
     "<r><hostname>h</hostname><hostname>g&bad;</hostname></r>",
     false,
     {"Hostname=\"h\"\nSensors=0\n"}},
    {"body ending inside a record drops it",
     "<r><data><record><timestamp>1</timestamp><entry sensorid='a'/>", false, kNothingKept},
};

// Every case, asked for each sensor the document lists and for one past
// them, whole and in pieces of every size.
TEST(DecodeDocument, Table) {
  // A fixed seed makes the random cuts, and so any failure, repeat from run to run.
  std::mt19937 random(20251215);
  for (const Case& c : kCases) {
    // Positions run from 0 to the last index of seen. The last one is past the listed sensors, so
    // its view has no sensor line.
    for (std::size_t position = 0; position < c.seen.size(); ++position) {
      SCOPED_TRACE(std::string(c.what) + ", sensor " + std::to_string(position));
      const std::string& expected = c.seen[position];
      // Positions are signed 64-bit in the decoder's interface; the loop counts in size_t.
      const auto at = static_cast<std::int64_t>(position);
      Outcome whole = decodeWhole(c.body, at);
      EXPECT_EQ(whole.ok, c.ok);
      EXPECT_EQ(whole.record, expected);

      // One byte per feed splits every token, name and multi-byte character across calls, so the
      // decoder's state between feeds must carry all of them.
      Outcome bytes = decodeInPieces(c.body, everyByte(c.body.size()), at);
      EXPECT_EQ(bytes.ok, c.ok) << "fed byte by byte";
      EXPECT_EQ(bytes.record, expected) << "fed byte by byte";

      // The generator is shared across cases and rounds, so each case gets different cuts while
      // the whole run stays repeatable.
      for (int round = 0; round < 3; ++round) {
        Outcome pieces = decodeInPieces(c.body, randomCuts(c.body.size(), random), at);
        EXPECT_EQ(pieces.ok, c.ok) << "fed in random pieces";
        EXPECT_EQ(pieces.record, expected) << "fed in random pieces";
      }
    }
  }
}

TEST(DecodeDocument, FailureNamesItsLineAndColumnInTheWholeBody) {
  struct Case {
    std::string body;
    std::string message;
  };
  const Case cases[] = {
      {"<r><hostname>&nbsp;</hostname></r>", "undefined entity at line 1, column 14"},
      {"<?xml version=\"1.0\"?>\r\n<!-- a -->\n  <r>\n\t<a></b>\n</r>",
       "mismatched tag at line 4, column 7"},
      {"<!-- \xC3\xA9 -->  <r a=\"\xE2\x82\xAC\" b>",
       "not well-formed (invalid token) at line 1, column 23"},
      {"<r>\n<port> 80</port></r>",
       "the port is not a plain decimal number below 2^64, at line 2, column 10"},
  };
  // Only the message is compared; whatever else the decode kept is not checked here.
  for (const Case& c : cases) {
    EXPECT_EQ(decodeDocument(c.body, at(0)).Status.message(), c.message) << c.body;
  }
}

// A value is a number when it has the syntax of one, NaN and the infinities
// included, and lies within a double's range; a value too small for it is 0.
// Any other value is kept as sent, to name it, up to 256 bytes.
TEST(DecodeDocument, TellsWhetherAnEntryValueWasANumber) {
  // hasValue and value are what Entry holds. value is printed with number() so that -0, nan and
  // inf compare as text. text is the ValueText expected to be kept for a value that is not a
  // number.
  struct Case {
    std::string attributes;
    bool hasValue;
    std::string value;
    std::optional<std::string> text;
  };
  // The rules as cased here: "NaN" and "-inf" are numbers but "+nan" is not. 1e-400 underflows to
  // 0 and still counts, while 1e999 overflows and is kept as text. An absent value attribute gives
  // no number and no text. Three hundred x's are kept as the first 256.
  const Case cases[] = {
      {"value=\"21.5\"", true, "21.5", std::nullopt},
      {"value=\"-0\"", true, "-0", std::nullopt},
      {"value=\"1e-400\"", true, "0", std::nullopt},
      {"value=\"4e-320\"", true, "3.999955468730732e-320", std::nullopt},
      {"value=\"+nan\"", false, "0", "+nan"},
      {"value=\"NaN\"", true, "nan", std::nullopt},
      {"value=\"-inf\"", true, "-inf", std::nullopt},
      {"value=\"1e999\"", false, "0", "1e999"},
      {"value=\"n/a\"", false, "0", "n/a"},
      {"value=\"21,5\"", false, "0", "21,5"},
      {"value=\"\"", false, "0", ""},
      {"value=\" 21.5&#10;\"", false, "0", " 21.5\n"},
      {"value=\"0x10\"", false, "0", "0x10"},
      {"", false, "0", std::nullopt},
      {"value=\"" + std::string(300, 'x') + "\"", false, "0", std::string(256, 'x')},
      // 85 three-byte euro signs fill 255 bytes: the 86th is not cut.
      {"value=\"" +
           [] {
             // 100 euro signs, 300 bytes, are sent so that the 256-byte cap falls inside one.
             std::string text;
             for (int i = 0; i < 100; ++i) text += "\xE2\x82\xAC";
             return text;
           }() +
           "\"",
       false, "0",
       [] {
         // The kept text: 85 signs, 255 bytes.
         std::string text;
         for (int i = 0; i < 85; ++i) text += "\xE2\x82\xAC";
         return text;
       }()},
  };
  for (const Case& c : cases) {
    // The entry has no sensorid, so it is filed under the empty id that the find below asks for.
    const std::string body = "<r><data><record><entry " + c.attributes + "/></record></data></r>";
    const DecodedDocument data = decodeDocument(body, at(0));
    ASSERT_TRUE(data.Status.ok()) << body;
    // FirstRecord is dereferenced without a check; the ASSERT on the status above is what the test
    // relies on to reach here only when a record was decoded.
    const std::optional<Entry> entry = data.FirstRecord->find("");
    ASSERT_TRUE(entry.has_value()) << body;
    EXPECT_EQ(entry->HasValue, c.hasValue) << c.attributes;
    // Comparing through number() rather than as doubles lets NaN equal itself and tells -0 from 0.
    EXPECT_EQ(number(entry->Value), c.value) << c.attributes;
    EXPECT_EQ(entry->ValueText, c.text) << c.attributes;
  }
}

// Data sent before the sensor list: every sensor id's last reading is kept
// until the sensor is known, a run of entries for one id as one.
TEST(DecodeDocument, DataBeforeTheSensorList) {
  // b is sent twice, a value then "n/a", with a between. Two entries with no sensorid come in a
  // row. A second record gives a another value. The sensors a, b and c arrive only afterwards.
  const std::string body =
      "<r><data><record><entry sensorid='b' value='1'/><entry sensorid='a' value='2'/>"
      "<entry sensorid='b' value='n/a'/><entry value='4'/><entry value='5'/></record>"
      "<record><entry sensorid='a' value='9'/></record></data>"
      "<sensors><sensor id='a'/><sensor id='b'/><sensor id='c'/></sensors></r>";
  struct Case {
    std::string id;
    std::optional<double> value;
    std::optional<std::string> text;
  };
  // a keeps 2 because only the first record is read and its 9 is ignored. b keeps its last
  // reading, the text "n/a" with Value 0. The empty id's run of 4 then 5 keeps 5. c was never
  // sent, so it has no entry.
  const Case cases[] = {
      {"a", 2, std::nullopt}, {"b", 0, "n/a"}, {"", 5, std::nullopt}, {"c", std::nullopt, {}}};
  // Position 2 is the third listed sensor, c.
  const DecodedDocument data = decodeDocument(body, at(2));
  ASSERT_TRUE(data.Status.ok());
  EXPECT_EQ(data.Sensor->ID, "c");
  for (const Case& c : cases) {
    const std::optional<Entry> entry = data.FirstRecord->find(c.id);
    ASSERT_EQ(entry.has_value(), c.value.has_value()) << c.id;
    if (!entry) continue;
    // *c.value is read only after the has_value check above has matched the entry's presence.
    EXPECT_EQ(entry->Value, *c.value) << c.id;
    EXPECT_EQ(entry->ValueText, c.text) << c.id;
  }
}

// Three feeds: the root closes in the second, and the third's hostname and undefined entity come
// after it. The feeds still succeed and the host name stays "i".
TEST(DocumentDecoder, IgnoresWhatFollowsTheRootsEndTag) {
  DocumentDecoder decoder(at(0));
  EXPECT_TRUE(decoder.feed("<r><hostname>i</hostname>").ok());
  EXPECT_TRUE(decoder.feed("</r>").ok());
  EXPECT_TRUE(decoder.feed("<hostname>h</hostname>&bad;").ok());
  const DecodedDocument data = decoder.finish();
  EXPECT_TRUE(data.Status.ok());
  EXPECT_EQ(data.Hostname, "i");
}

// A failed decoder repeats the same message on every later feed and on finish, so a caller that
// checks only the last status still sees the first failure.
TEST(DocumentDecoder, KeepsItsFailure) {
  DocumentDecoder decoder(at(0));
  // kDecodeWindowBytes spaces follow the bad port in the same feed, and the test requires this
  // first feed to already report the failure.
  const std::string body = "<r><port>x</port>" + std::string(kDecodeWindowBytes, ' ');
  base::Status failed = decoder.feed(body);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(decoder.feed("</r>").message(), failed.message());
  EXPECT_EQ(decoder.finish().Status.message(), failed.message());
}

// Reserving piece.size()*count up front avoids regrowing the string over a million appends. A
// count of 0 gives an empty string.
std::string times(std::string_view piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The host name comes before the nesting and the ip after it, so a decode that gets through the
// deep part shows it by keeping the host name and succeeding.
std::string nestedInside(std::size_t depth) {
  return "<r><hostname>h</hostname>" + times("<a>", depth) + times("</a>", depth) +
         "<ip>i</ip></r>";
}

// Ten thousand levels of unknown elements are skipped, and the decode still succeeds.
TEST(DecodeDocument, DeepNesting) {
  const std::string body = nestedInside(10'000);
  const DecodedDocument data = decodeDocument(body, at(0));
  EXPECT_TRUE(data.Status.ok());
  EXPECT_EQ(data.Hostname, "h");

  // Half of the 70,039-byte body ends inside the run of </a> tags, leaving elements open, so the
  // decode must fail.
  const DecodedDocument unclosed = decodeDocument(body.substr(0, body.size() / 2), at(0));
  EXPECT_FALSE(unclosed.Status.ok());
}

// expat keeps every open element and every distinct name for the whole
// parse, which no bound on the body or on counts of items bounds: its
// memory is, and a document that needs more fails.
TEST(DecodeDocument, ThePartsMemoryIsBounded) {
  // The exact message that a decode out of parser memory gives.
  const std::string needsMore = "the document needs more than 7 MiB to parse";
  std::string distinctAttributes = "<r><sensors><sensor";
  // Distinct attribute names on one start tag, added until the text reaches 2 MiB.
  for (int i = 0; distinctAttributes.size() < (std::size_t{2} << 20); ++i) {
    distinctAttributes += " a" + std::to_string(i) + "=''";
  }
  std::string distinctElements = "<r>";
  // Eight MiB of distinct empty element names; each one is skipped as unknown but still named to
  // the parser.
  for (int i = 0; distinctElements.size() < (std::size_t{8} << 20); ++i) {
    distinctElements += "<e" + std::to_string(i) + "/>";
  }
  // A million "<a>" start tags, 3 MB, keep a million elements open at once.
  const std::pair<const char*, std::string> cases[] = {
      {"a million start tags", times("<a>", 1'000'000)},
      {"distinct attribute names", distinctAttributes + "/></sensors></r>"},
      {"distinct element names", distinctElements + "</r>"},
  };
  for (const auto& [what, body] : cases) {
    // Whole, each body fails with the memory message. Fed in three pieces, only the failure is
    // checked, not its wording.
    EXPECT_EQ(decodeDocument(body, at(0)).Status.message(), needsMore) << what;
    EXPECT_EQ(decodeInPieces(body, {body.size() / 3, body.size() / 2}, 0).ok, false) << what;
  }
}

// Only the count and one sensor are kept, whatever the number listed.
TEST(DecodeDocument, ManySensors) {
  // 200,000 sensors, then one record holding 100,000 entries for the last id, then 100,000 empty
  // records.
  std::string body = "<r><sensors>";
  for (int i = 0; i < 200'000; ++i) body += "<sensor id='" + std::to_string(i) + "'/>";
  body += "</sensors><data><record>" + times("<entry sensorid='199999' value='1'/>", 100'000) +
          "</record>" + times("<record/>", 100'000) + "</data></r>";
  // Position 199,999 is the last sensor listed.
  const DecodedDocument data = decodeDocument(body, at(199'999));
  ASSERT_TRUE(data.Status.ok());
  EXPECT_EQ(data.SensorCount, 200'000u);
  EXPECT_EQ(data.Sensor->ID, "199999");
  // The value comes from the first record, whose entries all carry 1.
  EXPECT_EQ(data.FirstRecord->find("199999")->Value, 1);
}

// The text of an element may be 2 MiB long, whether it is kept or not;
// a start tag must fit expat's memory with its attributes, some four times
// the tag's length.
TEST(DecodeDocument, LongTextsAndTags) {
  // 2 MiB, the longest text a kept element may hold.
  constexpr std::size_t kLimit = std::size_t{2} << 20;
  const std::string tooLong = "a text longer than 2097152 bytes";
  const std::string needsMore = "the document needs more than 7 MiB to parse";
  struct TextCase {
    const char* what;
    std::string body;
    // The expected message; empty means the decode succeeds.
    std::string error;  // empty: decodes
  };
  const std::string limit(kLimit, 'x');
  const std::string past(kLimit + 1, 'x');
  const std::string half(std::size_t{1} << 19, 'x');
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  // Text of exactly 2 MiB decodes, and one byte more fails, in a record field as well. Skipped
  // element text has no limit. Attributes are bounded by parser memory instead: a 1 MiB name fits,
  // but a 2 MiB one, kept or skipped, fails with the memory message.
  const TextCase cases[] = {
      {"element text of 2 MiB", "<r><hostname>" + limit + "</hostname></r>", ""},
      {"element text past 2 MiB", "<r><hostname>" + past + "</hostname></r>", tooLong},
      {"record text past 2 MiB", "<r><data><record><date>" + past + "</date></record></data></r>",
       tooLong},
      {"text of a skipped element", "<r><x>" + past + "</x></r>", ""},
      {"sensor name of 512 KiB", "<r><sensors><sensor name='" + half + "'/></sensors></r>", ""},
      {"sensor name of 1 MiB", "<r><sensors><sensor name='" + mebibyte + "'/></sensors></r>", ""},
      {"sensor name of 2 MiB", "<r><sensors><sensor name='" + limit + "'/></sensors></r>",
       needsMore},
      {"entry attribute of 2 MiB",
       "<r><data><record><entry trend='" + limit + "'/></record></data></r>", needsMore},
      {"attribute of a skipped element", "<r><x y='" + limit + "'/></r>", needsMore},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeDocument(c.body, at(0)).Status.message(), c.error);
    // In pieces only success or failure is compared, not the message.
    Outcome pieces = decodeInPieces(c.body, {c.body.size() / 3, c.body.size() / 2}, 0);
    EXPECT_EQ(pieces.ok, c.error.empty()) << "fed in pieces";
  }
}

// A name of 524,288 bytes, with the id after it, so that reading the id shows the whole tag was
// taken.
TEST(DecodeDocument, AHalfMegabyteLongAttributeInSmallPieces) {
  const std::string body =
      "<r><sensors><sensor name='" + std::string(1u << 19, 'n') + "' id='last'/></sensors></r>";
  DocumentDecoder decoder(at(0));
  // Small pieces make expat rescan the unfinished tag on every call unless
  // they are held back: this would take minutes.
  for (std::size_t from = 0; from < body.size(); from += 16) {
    ASSERT_TRUE(decoder.feed(std::string_view(body).substr(from, 16)).ok());
  }
  const DecodedDocument data = decoder.finish();
  ASSERT_TRUE(data.Status.ok());
  ASSERT_TRUE(data.Sensor.has_value());
  EXPECT_EQ(data.Sensor->ID, "last");
}

// A 1 MiB comment fed 16 bytes at a time; the host name after it must still be kept.
TEST(DecodeDocument, AMegabyteLongCommentInSmallPieces) {
  std::string body = "<r><!--" + std::string(1u << 20, 'c') + "--><hostname>i</hostname></r>";
  DocumentDecoder decoder(at(0));
  for (std::size_t from = 0; from < body.size(); from += 16) {
    ASSERT_TRUE(decoder.feed(std::string_view(body).substr(from, 16)).ok());
  }
  const DecodedDocument data = decoder.finish();
  ASSERT_TRUE(data.Status.ok());
  EXPECT_EQ(data.Hostname, "i");
}

// The verdict, the error and what is kept, as the pieces `cuts` give them.
struct Verdict {
  std::string message;  // empty: decoded
  std::string record;
  // Defaulted equality compares message, then record.
  bool operator==(const Verdict&) const = default;
};

// googletest finds this overload by argument-dependent lookup and uses it to print Verdicts in
// failure output.
void PrintTo(const Verdict& verdict, std::ostream* out) {
  *out << quote(verdict.message) << ", " << quote(verdict.record);
}

// Feed statuses are discarded, so the verdict rests on finish alone. This relies on a failure
// being kept until then.
Verdict decodeCut(std::string_view body, const std::vector<std::size_t>& cuts,
                  std::int64_t position) {
  DocumentDecoder decoder(at(position));
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    static_cast<void>(decoder.feed(body.substr(from, cut - from)));
    from = cut;
  }
  static_cast<void>(decoder.feed(body.substr(from)));
  const DecodedDocument decoded = decoder.finish();
  return {decoded.Status.message(), view(decoded)};
}

// Like randomCuts, but with steps of up to `longest` bytes, so pieces range from single bytes to
// large blocks.
std::vector<std::size_t> randomCutsUpTo(std::size_t size, std::size_t longest,
                                        std::mt19937& random) {
  std::vector<std::size_t> cuts;
  std::uniform_int_distribution<std::size_t> step(1, longest);
  for (std::size_t at = step(random); at < size; at += step(random)) cuts.push_back(at);
  return cuts;
}

// The smallest of `low` to `high` whose document `make` gives fails to
// decode whole; `low` must decode and `high` fail.
template <class Make>
std::size_t firstFailing(std::size_t low, std::size_t high, Make make) {
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    (decodeDocument(make(middle), at(0)).Status.ok() ? low : high) = middle;
  }
  return high;
}

// Near the memory limit the verdict is the same whatever the pieces the
// network delivers: whole, a byte at a time, in pieces of any size.
TEST(DecodeDocument, TheVerdictDependsOnTheBytesAlone) {
  // A sensor and then `depth` nested unknown elements, so nesting alone decides whether the decode
  // runs out of memory.
  const auto nested = [](std::size_t depth) {
    return "<r><sensors><sensor id='0'/></sensors>" + times("<a>", depth) + times("</a>", depth) +
           "</r>";
  };
  // Two sensors whose names are `length` bytes of 'a' and of 'b'.
  const auto longNames = [](std::size_t length) {
    std::string body = "<r><sensors>";
    for (int i = 0; i < 2; ++i) {
      body += "<sensor id='" + std::to_string(i) + "' name='" +
              std::string(length, static_cast<char>('a' + i)) + "'/>";
    }
    return body + "</sensors></r>";
  };
  // The first failing depth is searched between 10,000, which the DeepNesting test shows decodes,
  // and 200,000, which must fail.
  const std::size_t depth = firstFailing(10'000, 200'000, nested);
  // The first failing name length is searched between 512 KiB and 2 MiB.
  const std::size_t length = firstFailing(1 << 19, 1 << 21, longNames);
  // For each limit, one body just under it and one just at it, where a difference in buffering
  // would most likely change the verdict.
  const std::pair<std::string, std::string> cases[] = {
      {"nesting that fits", nested(depth - 1)},
      {"nesting one level past", nested(depth)},
      {"sensor names that fit", longNames(length - 1)},
      {"sensor names a byte past", longNames(length)},
  };
  std::mt19937 random(22);
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    const Verdict whole = decodeCut(body, {}, 0);
    // Byte-by-byte feeding makes one call per byte, so it is run only on bodies under 1 MiB to
    // keep the test's time bounded.
    if (body.size() < (std::size_t{1} << 20)) {
      EXPECT_EQ(decodeCut(body, everyByte(body.size()), 0), whole) << "byte by byte";
    }
    // Pieces of up to 1,000 and up to 100,000 bytes, both compared with the whole decode.
    for (std::size_t longest : {std::size_t{1000}, std::size_t{100'000}}) {
      EXPECT_EQ(decodeCut(body, randomCutsUpTo(body.size(), longest, random), 0), whole)
          << "in pieces of up to " << longest << " bytes";
    }
  }
}

// A single token as long as the longest text an element may hold fits the
// reader's memory wherever it starts: a comment, a processing instruction,
// a text, a tag padded with white space.
TEST(DecodeDocument, ATokenOfTheLongestTextFitsWhereverItStands) {
  // The same 2 MiB as the longest element text.
  constexpr std::size_t kLongest = std::size_t{2} << 20;
  const std::pair<const char*, std::string> tokens[] = {
      {"comment", "<!--" + std::string(kLongest, 'c') + "-->"},
      {"processing instruction", "<?p " + std::string(kLongest, 'p') + "?>"},
      {"text", "<hostname>" + std::string(kLongest, 't') + "</hostname>"},
      {"padded start tag", "<hostname" + std::string(kLongest, ' ') + ">h</hostname>"},
      {"padded end tag", "<hostname>h</hostname" + std::string(kLongest, ' ') + ">"},
  };
  for (const auto& [what, token] : tokens) {
    // Offsets step by 16,411 bytes from 0 to 131,288, nine starts in all, so each token begins at
    // a different place in the body.
    for (std::size_t offset = 0; offset < 140'000; offset += 16'411) {
      const std::string body = "<r>" + std::string(offset, ' ') + token + "<ip>i</ip></r>";
      const DecodedDocument data = decodeDocument(body, at(0));
      EXPECT_TRUE(data.Status.ok()) << what << " after " << offset;
    }
  }
}

// Of the device's name, a sensor's name and its unit only what a line shows
// is kept: the first 256 bytes, fewer where the cut would split a UTF-8
// character. The id is kept whole: readings match it byte for byte.
TEST(DecodeDocument, KeepsOfDeviceTextsWhatALineShows) {
  const std::string euros = times("\xE2\x82\xAC", 100);  // 85 of them fill 255 bytes
  const std::string id(100'000, 'i');
  struct Case {
    std::string text;
    std::string kept;
  };
  // 256 x's are kept whole, and 100,000 are cut to 256. 85 euro signs take 255 bytes and are kept,
  // and with "a" in front they fill exactly 256. With "ab", 84 signs take bytes 3 to 254; an 85th
  // would end at byte 257, so 254 bytes are kept.
  const Case cases[] = {
      {std::string(256, 'x'), std::string(256, 'x')},
      {std::string(100'000, 'x'), std::string(256, 'x')},
      {euros, times("\xE2\x82\xAC", 85)},
      {"a" + euros, "a" + times("\xE2\x82\xAC", 85)},
      {"ab" + euros, "ab" + times("\xE2\x82\xAC", 84)},
  };
  for (const Case& c : cases) {
    const std::string body = "<r><hostname>" + c.text + "</hostname><sensors><sensor id='" + id +
                             "' name='" + c.text + "' unit='" + c.text +
                             "'/></sensors><data><record><entry sensorid='" + id +
                             "' value='3'/></record></data></r>";
    const DecodedDocument data = decodeDocument(body, at(0));
    ASSERT_TRUE(data.Status.ok());
    EXPECT_EQ(data.Hostname, c.kept);
    ASSERT_TRUE(data.Sensor.has_value());
    EXPECT_EQ(data.Sensor->Name, c.kept);
    EXPECT_EQ(data.Sensor->Unit, c.kept);
    // The 100,000-byte id is kept whole, and the entry below is found by it.
    EXPECT_EQ(data.Sensor->ID, id);
    EXPECT_EQ(data.FirstRecord->find(id)->Value, 3);
  }
}

// The readings sent before the sensor list of a device with 65,536 sensors
// and ids of some sixty bytes are all kept until the sensor is known.
TEST(DecodeDocument, EntriesBeforeTheSensorsOfALargeDevice) {
  // 65,536 sensors: each one's reading arrives before any sensor is listed.
  constexpr std::size_t kSensors = 65'536;
  // A 40-byte path prefix and the index zero-padded to 20 digits give ids of exactly 60 bytes;
  // index 42, for example, ends in eighteen zeros and "42".
  const auto idOf = [](std::size_t i) {
    const std::string number = std::to_string(i);
    return "building-7/floor-3/rack-12/unit-4/probe-" + std::string(20 - number.size(), '0') +
           number;
  };
  std::string body = "<r><data><record>";
  for (std::size_t i = 0; i < kSensors; ++i) {
    body += "<entry sensorid='" + idOf(i) + "' value='" + std::to_string(i) + "'/>";
  }
  body += "</record></data><sensors>";
  for (std::size_t i = 0; i < kSensors; ++i) body += "<sensor id='" + idOf(i) + "'/>";
  body += "</sensors></r>";
  // The first, a middle and the last sensor; entry i carries the value i, so each lookup must find
  // its own reading.
  for (std::size_t position : {std::size_t{0}, std::size_t{40'000}, kSensors - 1}) {
    const DecodedDocument data = decodeDocument(body, at(static_cast<std::int64_t>(position)));
    ASSERT_TRUE(data.Status.ok());
    ASSERT_EQ(data.Sensor->ID.size(), 60u);
    EXPECT_EQ(data.FirstRecord->find(data.Sensor->ID)->Value, static_cast<double>(position));
  }
}

// Once the sensor list has ended short of the position, the query can only
// be for a sensor not found: of the first record only what it asks for is
// kept. A later sensor list that reaches the position after all fails the
// decode rather than claim the sensor has no reading.
TEST(DecodeDocument, APositionPastAnEndedSensorList) {
  // 400,000 distinct ids in the first record, more than could be kept without knowing which one is
  // wanted.
  std::string manyIds;
  for (int i = 0; i < 400'000; ++i) manyIds += "<entry sensorid='" + std::to_string(i) + "'/>";
  const std::string sensors = "<sensors><sensor id='a'/><sensor id='b'/></sensors>";
  const std::string record = "<data><record>" + manyIds + "<entry value='5'/></record></data>";
  struct Case {
    const char* what;
    std::string body;
    std::int64_t position;
    std::string record;  // the view; empty: fails
  };
  // With two sensors and position 2, only the empty id's reading, 5, is kept. At position 1 the
  // record is read for b, which has none. A later list whose third sensor has the empty id finds
  // the kept reading. A later list reaching c fails, since c's reading was not kept.
  const Case cases[] = {
      {"past the list", "<r>" + sensors + record + "</r>", 2,
       "Sensors=2\nRecord, entry for \"\": Value=5\n"},
      {"at its last sensor", "<r>" + sensors + record + "</r>", 1,
       "Sensors=2\nSensor ID=\"b\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n"
       "Record, entry for \"b\": none\n"},
      {"reached by a later list, with an empty id",
       "<r>" + sensors + record + "<sensors><sensor/></sensors></r>", 2,
       "Sensors=3\nSensor ID=\"\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n"
       "Record, entry for \"\": Value=5\n"},
      {"reached by a later list",
       "<r>" + sensors + record + "<sensors><sensor id='c'/></sensors></r>", 2, ""},
  };
  for (const Case& c : cases) {
    const DecodedDocument data = decodeDocument(c.body, at(c.position));
    // An empty expected view marks a case that must fail.
    EXPECT_EQ(data.Status.ok(), !c.record.empty()) << c.what;
    if (data.Status.ok()) {
      EXPECT_EQ(view(data), c.record) << c.what;
    }
  }
}

// Checks only that whole and piecewise decodes agree, whatever the bytes.
TEST(DecodeDocument, RandomBytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string alphabet = "<>/='\"&;!?-[] \nrsensorsidata:";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 200; ++round) {
    // Even rounds start with a root tag so the random tail is read as content; odd rounds start
    // with the random bytes themselves.
    std::string body = round % 2 == 0 ? "<r>" : "";
    for (int i = 0; i < 2000; ++i) {
      // Rounds 0 and 1 use bytes of any value. Rounds 2 and 3 draw from markup characters and
      // letters of the known names, which build tags and references more often.
      body += round % 4 < 2 ? static_cast<char>(byte(random)) : alphabet[pick(random)];
    }
    Outcome whole = decodeWhole(body, 0);
    Outcome pieces = decodeInPieces(body, randomCuts(body.size(), random), 0);
    EXPECT_EQ(whole.ok, pieces.ok);
    EXPECT_EQ(whole.record, pieces.record);
  }
}

// What a check holds after two fetches for the sensor at `position`: each
// document is read for what the one before left, and added to it.
TevraData afterTwoFetches(const std::string& first, const std::string& second,
                          std::int64_t position) {
  // The first document is read with nothing held; merged folds its decode into an empty TevraData.
  TevraData held = merged(TevraData{}, decodeDocument(first, wantedAfter(TevraData{}, position)));
  // Computed from what the first left, so the second decode keeps only what is still missing for
  // the position.
  Wanted wanted = wantedAfter(held, position);
  return merged(std::move(held), decodeDocument(second, std::move(wanted)));
}

// The held document as the value query sees it: for the kept sensor's id
// and, when that is not empty, for the empty id too.
std::string view(const TevraData& d) {
  // Unlike the DecodedDocument view, Hostname is always printed here, empty when no document gave
  // one.
  std::string out =
      "Hostname=" + quote(d.Hostname) + "\n" + sensorsView(d.Sensors.Count, d.Sensors.Sensor);
  if (!d.Data.HasRecord) return out;
  const std::string id = d.Sensors.Sensor ? d.Sensors.Sensor->ID : "";
  out += "Record, " + entryView(d.Data.Record, id);
  // The empty id's entry is shown too, which reveals when the held record was kept for a sensor
  // not found.
  if (!id.empty()) out += ", " + entryView(d.Data.Record, "");
  return out + "\n";
}

// What a second fetch adds to what the first kept. A first document that
// fails part-way adds what it completed, as the client does for a body it
// read whole.
TEST(Merged, ASecondDocumentAddsToTheFirst) {
  // 400,000 distinct ids, too many for the first record to keep every one before the sensor is
  // known.
  std::string manyIds;
  for (int i = 0; i < 400'000; ++i) manyIds += "<entry sensorid='" + std::to_string(i) + "'/>";
  const std::string sensorA = "<sensors><sensor id='a' name='A'/></sensors>";
  const auto record = [](const std::string& id, const std::string& value) {
    return "<data><record><entry sensorid='" + id + "' value='" + value + "'/></record></data>";
  };
  struct Case {
    const char* what;
    std::string first;
    std::string second;
    std::int64_t position;
    std::string held;  // view()
  };
  // The position counts across both documents. "sensors are counted on" gives 1 + 2 = 3 sensors,
  // and position 2 lands on the second document's second sensor, c. A sensor or first record held
  // from the first document is never replaced. A position below 0 selects no sensor in either
  // document.
  const Case cases[] = {
      {"a host name the second gives replaces the first's", "<r><hostname>old</hostname></r>",
       "<r><hostname>new</hostname></r>", 0, "Hostname=\"new\"\nSensors=0\n"},
      {"an empty one too", "<r><hostname>old</hostname></r>", "<r><hostname/></r>", 0,
       "Hostname=\"\"\nSensors=0\n"},
      {"none given keeps the first's", "<r><hostname>old</hostname></r>", "<r/>", 0,
       "Hostname=\"old\"\nSensors=0\n"},
      {"sensors are counted on", "<r>" + sensorA + "</r>",
       "<r><sensors><sensor id='b'/><sensor id='c' name='C'/></sensors></r>", 2,
       "Hostname=\"\"\nSensors=3\nSensor ID=\"c\" Name=\"C\" Unit=\"\" UpperLimit=0 "
       "LowerLimit=0\n"},
      {"a sensor held stays", "<r>" + sensorA + "</r>",
       "<r><sensors><sensor id='b'/></sensors></r>", 0,
       "Hostname=\"\"\nSensors=2\nSensor ID=\"a\" Name=\"A\" Unit=\"\" UpperLimit=0 "
       "LowerLimit=0\n"},
      {"a position below 0 selects in neither", "<r>" + sensorA + "</r>",
       "<r><sensors><sensor id='b'/></sensors></r>", -1, "Hostname=\"\"\nSensors=2\n"},
      {"a first record held stays", "<r>" + sensorA + record("a", "1") + "</r>",
       "<r>" + sensorA + record("a", "2") + "</r>", 0,
       "Hostname=\"\"\nSensors=2\nSensor ID=\"a\" Name=\"A\" Unit=\"\" UpperLimit=0 LowerLimit=0\n"
       "Record, entry for \"a\": Value=1, entry for \"\": none\n"},
      // The second's own list ends short of its part of the position: only
      // what was held tells which id its record is read for.
      {"the second's first record, read for the sensor held", "<r>" + sensorA + "</r>",
       "<r><sensors><sensor id='b'/></sensors>" + record("a", "2") + "</r>", 0,
       "Hostname=\"\"\nSensors=2\nSensor ID=\"a\" Name=\"A\" Unit=\"\" UpperLimit=0 LowerLimit=0\n"
       "Record, entry for \"a\": Value=2, entry for \"\": none\n"},
      {"a first that failed part-way adds what it completed",
       "<r><hostname>h</hostname>" + sensorA + "<port>x</port>" + record("a", "1") + "</r>",
       "<r><sensors><sensor id='b'/></sensors>" + record("b", "2") + "</r>", 1,
       "Hostname=\"h\"\nSensors=2\nSensor ID=\"b\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n"
       "Record, entry for \"b\": Value=2, entry for \"\": none\n"},
      // The first record was read for a sensor not found: the second's
      // sensor at the position is kept, but the record held has only the
      // empty id's reading.
      {"a first record kept for a sensor not found",
       "<r><sensors><sensor id='a'/><sensor id='b'/></sensors><data><record>" + manyIds +
           "<entry value='5'/></record></data></r>",
       "<r><sensors><sensor id='c'/></sensors></r>", 2,
       "Hostname=\"\"\nSensors=3\nSensor ID=\"c\" Name=\"\" Unit=\"\" UpperLimit=0 LowerLimit=0\n"
       "Record, entry for \"c\": none, entry for \"\": Value=5\n"},
  };
  for (const Case& c : cases) {
    // The view of the merged result is compared against each case's expected text.
    EXPECT_EQ(view(afterTwoFetches(c.first, c.second, c.position)), c.held) << c.what;
  }
}

// A second document's first record is not read when the first one's is
// held: readings that would not fit the parser's memory do no harm there.
TEST(Merged, AFirstRecordHeldIsNotReadAgain) {
  // 150,000 entries with distinct ids of 60 or more bytes.
  std::string flood = "<r><data><record>";
  for (int i = 0; i < 150'000; ++i) {
    flood += "<entry sensorid='" + std::string(60, 'i') + std::to_string(i) + "'/>";
  }
  flood += "</record></data></r>";
  // On its own, the flood must exceed the parser's memory.
  ASSERT_EQ(decodeDocument(flood, at(0)).Status.message(),
            "the document needs more than 7 MiB to parse");
  // The record held is empty but present, which marks the first record as already read.
  TevraData held = merged(TevraData{}, decodeDocument("<r><data><record/></data></r>", at(0)));
  // Told that a first record is held, the second decode skips the flood's record and succeeds.
  EXPECT_TRUE(decodeDocument(flood, wantedAfter(held, 0)).Status.ok());
}

}  // namespace
}  // namespace tevra
