#include "tevra/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tevra {
namespace {

// A readable listing of a record: top-level fields when set, every list item
// in full. Texts are quoted with control characters escaped.
std::string quote(const std::string& text) {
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

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

void field(std::string& out, const char* name, const std::string& value) {
  if (!value.empty()) out += std::string(name) + "=" + quote(value) + "\n";
}

std::string dump(const TevraData& d) {
  std::string out;
  field(out, "Version", d.Version);
  field(out, "Hostname", d.Hostname);
  field(out, "IP", d.IP);
  if (d.Port != 0) out += "Port=" + std::to_string(d.Port) + "\n";
  field(out, "DateGmt", d.DateGmt);
  field(out, "DateLocal", d.DateLocal);
  field(out, "Contact", d.Contact);
  field(out, "Location", d.Location);
  for (const Sensor& s : d.Sensors.Sensor) {
    out += "Sensor ID=" + quote(s.ID) + " Name=" + quote(s.Name) + " Unit=" + quote(s.Unit) +
           " Status=" + std::to_string(s.Status) + " UpperLimit=" + number(s.UpperLimit) +
           " LowerLimit=" + number(s.LowerLimit) + "\n";
  }
  for (const Record& r : d.Data.Record) {
    out += "Record Timestamp=" + quote(r.Timestamp) + " Date=" + quote(r.Date) +
           " Time=" + quote(r.Time) + "\n";
    for (const Entry& e : r.Entry) {
      out += " Entry Sensorid=" + quote(e.Sensorid) + " Name=" + quote(e.Name) +
             " Value=" + number(e.Value) + " Trend=" + number(e.Trend) + "\n";
    }
  }
  return out;
}

struct Outcome {
  bool ok;
  std::string record;
};

Outcome decodeInPieces(std::string_view body, const std::vector<std::size_t>& cuts,
                       std::uint64_t expectedSize = 0) {
  TevraData data;
  DocumentDecoder decoder(data);
  if (expectedSize > 0) decoder.expectBodySize(expectedSize);
  std::size_t from = 0;
  bool ok = true;
  for (std::size_t cut : cuts) {
    ok = decoder.feed(body.substr(from, cut - from)).ok();
    from = cut;
  }
  ok = decoder.feed(body.substr(from)).ok() && ok;
  ok = decoder.finish().ok() && ok;
  return {ok, dump(data)};
}

Outcome decodeWhole(std::string_view body) {
  TevraData data;
  bool ok = decodeDocument(body, data).ok();
  return {ok, dump(data)};
}

std::vector<std::size_t> everyByte(std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < size; ++i) cuts.push_back(i);
  return cuts;
}

std::vector<std::size_t> randomCuts(std::size_t size, std::mt19937& random) {
  std::vector<std::size_t> cuts;
  std::uniform_int_distribution<std::size_t> step(1, 7);
  for (std::size_t at = step(random); at < size; at += step(random)) cuts.push_back(at);
  return cuts;
}

const std::string kSensorLine =
    "Sensor ID=\"0\" Name=\"T\" Unit=\"C\" Status=0 UpperLimit=35 LowerLimit=10\n";

struct Case {
  const char* what;
  std::string body;
  bool ok;
  std::string record;  // dump() of what a fresh record holds afterwards
};

const Case kCases[] = {
    // The root and the prolog.
    {"root by any name", "<anything><hostname>h</hostname></anything>", true, "Hostname=\"h\"\n"},
    {"root attributes ignored", "<root hostname='x' a:b='c'><ip>i</ip></root>", true, "IP=\"i\"\n"},
    {"empty root element", "<root/>", true, ""},
    {"full prolog",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
     "<!-- a comment with <root> and ' inside -->\n<?xml-stylesheet href=\"a?b\"?>\n"
     "<!DOCTYPE root SYSTEM \"x>y\" [\n  <!ENTITY e \"]>\">\n  <!-- ]> ' -->\n"
     "  <?pi ]>?>\n  <!ATTLIST root a CDATA '>'>\n]>\nstray text \xC2\xB0 here\n"
     "<root><hostname>h</hostname></root>",
     true, "Hostname=\"h\"\n"},
    {"doctype without subset", "<!DOCTYPE root><root><ip>i</ip></root>", true, "IP=\"i\"\n"},
    {"declaration in lower-case utf-8, single quotes",
     "<?xml version='1.0' encoding='utf-8'?><r><ip>i</ip></r>", true, "IP=\"i\"\n"},
    {"declaration without encoding", "<?xml version=\"1.0\"?><r><ip>i</ip></r>", true,
     "IP=\"i\"\n"},
    {"ISO-8859-1 declared, ASCII bytes",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><ip>i</ip></r>", false, ""},
    {"version 1.1", "<?xml version=\"1.1\" encoding=\"UTF-8\"?><r><ip>i</ip></r>", false, ""},
    {"malformed declaration", "<?xml version=1.0?><r><ip>i</ip></r>", false, ""},
    {"invalid UTF-8 before the root", "\xB0<r><ip>i</ip></r>", false, ""},
    {"control character before the root", "\x01<r><ip>i</ip></r>", false, ""},
    {"'<' starting no markup before the root", "a < b <r><ip>i</ip></r>", false, ""},
    {"end tag before the root", "</r><r><ip>i</ip></r>", false, ""},
    {"declaration after the root's start", "<r><?xml version='1.0'?><ip>i</ip></r>", false, ""},
    {"empty body", "", false, ""},
    {"text only", "just text", false, ""},
    {"prolog only", "<?xml version=\"1.0\"?><!-- no element -->", false, ""},
    {"unclosed root", "<r><ip>i</ip>", false, "IP=\"i\"\n"},
    {"mismatched end tag", "<r><ip>i</ip><hostname>h</ip></r>", false, "IP=\"i\"\n"},
    {"attribute given twice", "<r><sensors><sensor id='0' id='1'/></sensors></r>", false, ""},
    {"unquoted attribute", "<r><sensors><sensor id=0/></sensors></r>", false, ""},
    {"junk after the root's end", "<r><ip>i</ip></r><<<&junk;\xFF</r>", true, "IP=\"i\"\n"},

    // Names.
    {"prefixes without bindings",
     "<t:r><x:hostname>h</x:hostname><a:sensors><b:sensor c:id='0' name='T' unit='C' "
     "status='0' uplim='35' lolim='10'/></a:sensors></t:r>",
     true, "Hostname=\"h\"\n" + kSensorLine},
    {"names are case-sensitive", "<r><HostName>h</HostName><IP>i</IP></r>", true, ""},
    {"first attribute of a local name counts",
     "<r><sensors><sensor a:id='0' b:id='1' id='2' name='T' unit='C' uplim='35' "
     "lolim='10'/></sensors></r>",
     true, kSensorLine},
    {"unknown elements skipped at every level",
     "<r><other><hostname>no</hostname><sensors><sensor id='no'/></sensors></other>"
     "<sensors><group><sensor id='no'/></group><sensor id='0' name='T' unit='C' uplim='35' "
     "lolim='10'><sensor id='no'/></sensor></sensors>"
     "<data><record><x><entry sensorid='no'/></x><entry sensorid='1'><entry/></entry></record>"
     "</data></r>",
     true,
     kSensorLine + "Record Timestamp=\"\" Date=\"\" Time=\"\"\n"
                   " Entry Sensorid=\"1\" Name=\"\" Value=0 Trend=0\n"},
    {"fields only at their own level",
     "<r><timestamp>no</timestamp><sensor id='no'/><record/><data><entry/><hostname>no</hostname>"
     "</data></r>",
     true, ""},

    // Text fields.
    {"hostname keeps surrounding spaces", "<r><hostname> lab1 </hostname></r>", true,
     "Hostname=\" lab1 \"\n"},
    {"references, CDATA and comments",
     "<r><hostname>a&amp;b&lt;&gt;&apos;&quot;&#65;&#x42;<![CDATA[<c>&amp;]]><!--x--><?p?>d"
     "</hostname></r>",
     true, "Hostname=\"a&b<>'\"AB<c>&amp;d\"\n"},
    {"text of skipped children left out", "<r><hostname>a<b>skip<c>x</c></b>c</hostname></r>", true,
     "Hostname=\"ac\"\n"},
    {"line ends normalised in text", "<r><contact>a\r\nb\rc\n</contact></r>", true,
     "Contact=\"a\\nb\\nc\\n\"\n"},
    {"empty text element", "<r><location/></r>", true, ""},
    {"last occurrence of a text element counts", "<r><version>1</version><version>2</version></r>",
     true, "Version=\"2\"\n"},
    {"every text field",
     "<r><version>v</version><hostname>h</hostname><ip>i</ip><date_gmt>g</date_gmt>"
     "<date_local>l</date_local><contact>c</contact><location>o</location>"
     "<data><record><timestamp>t</timestamp><date>d</date><datetime>m</datetime><time>no</time>"
     "</record></data></r>",
     true,
     "Version=\"v\"\nHostname=\"h\"\nIP=\"i\"\nDateGmt=\"g\"\nDateLocal=\"l\"\nContact=\"c\"\n"
     "Location=\"o\"\nRecord Timestamp=\"t\" Date=\"d\" Time=\"m\"\n"},

    // Entities and characters.
    {"undefined entity", "<r><ip>i</ip><hostname>&nbsp;</hostname></r>", false, "IP=\"i\"\n"},
    {"entity declared in the internal subset",
     "<!DOCTYPE r [<!ENTITY e \"x\">]><r><hostname>&e;</hostname></r>", false, ""},
    {"undefined entity in an attribute", "<r><sensors><sensor id='&e;'/></sensors></r>", false, ""},
    {"billion laughs",
     "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><hostname>&c;</hostname></r>",
     false, ""},
    {"invalid UTF-8 in an attribute",
     "<r><sensors><sensor id='0' name='T' unit='C' uplim='35' lolim='10'/>"
     "<sensor unit='\xB0'/></sensors></r>",
     false, kSensorLine},
    {"invalid UTF-8 in text", "<r><hostname>\xC3</hostname></r>", false, ""},
    {"character reference outside XML's range", "<r><hostname>&#0;</hostname></r>", false, ""},
    {"control character in text", "<r><hostname>\x01</hostname></r>", false, ""},
    {"degree sign in UTF-8",
     "<r><sensors><sensor id='0' name='T' unit='\xC2\xB0' uplim='35' lolim='10'/></sensors></r>",
     true, "Sensor ID=\"0\" Name=\"T\" Unit=\"\xC2\xB0\" Status=0 UpperLimit=35 LowerLimit=10\n"},

    // Attributes.
    {"attribute references and white space",
     "<r><sensors><sensor id=' 0 ' name='a&lt;b&#9;c&#10;d\te\nf\r\ng'/></sensors></r>", true,
     "Sensor ID=\" 0 \" Name=\"a<b\\tc\\nd e f g\" Unit=\"\" Status=0 UpperLimit=0 "
     "LowerLimit=0\n"},
    {"numeric attributes that are not numbers",
     "<r><sensors><sensor status='0x07' uplim='' lolim=' 10'/><sensor status='7.0' "
     "uplim='1_0' lolim='0x10'/></sensors><data><record><entry value='21,5' trend='10 '/>"
     "</record></data></r>",
     true,
     "Sensor ID=\"\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"
     "Record Timestamp=\"\" Date=\"\" Time=\"\"\n"
     " Entry Sensorid=\"\" Name=\"\" Value=0 Trend=0\n"},
    {"status as a signed 64-bit integer",
     "<r><sensors><sensor status='7'/><sensor status='-3'/><sensor status='+3'/>"
     "<sensor status='-9223372036854775808'/><sensor status='9223372036854775808'/>"
     "<sensor status='-'/></sensors></r>",
     true,
     "Sensor ID=\"\" Name=\"\" Unit=\"\" Status=7 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"\" Name=\"\" Unit=\"\" Status=-3 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"\" Name=\"\" Unit=\"\" Status=3 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"\" Name=\"\" Unit=\"\" Status=-9223372036854775808 UpperLimit=0 "
     "LowerLimit=0\n"
     "Sensor ID=\"\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"},
    {"floating-point values",
     "<r><data><record><entry sensorid='a' value='NaN' trend='-Inf'/>"
     "<entry sensorid='b' value='1e400' trend='-1.5e-3'/><entry value='+.5' trend='4.9e-324'/>"
     "</record></data></r>",
     true,
     "Record Timestamp=\"\" Date=\"\" Time=\"\"\n"
     " Entry Sensorid=\"a\" Name=\"\" Value=nan Trend=-inf\n"
     " Entry Sensorid=\"b\" Name=\"\" Value=0 Trend=-0.0015\n"
     " Entry Sensorid=\"\" Name=\"\" Value=0.5 Trend=4.9406564584124654e-324\n"},

    {"decimal values rounded to the nearest double",
     "<r><data><record><entry value='21.456'/><entry value='-0.5'/><entry value='0.1'/><entry "
     "value='123456789012345'/><entry value='1234567890123456'/><entry "
     "value='9007199254740993'/><entry value='0.000000000000001'/><entry "
     "value='99999999999999.9'/><entry value='-0'/><entry value='5.'/><entry value='.5'/><entry "
     "value='1.2.3'/><entry value='-'/><entry value='-.'/></record></data></r>",
     true,
     "Record Timestamp=\"\" Date=\"\" Time=\"\"\n"
     " Entry Sensorid=\"\" Name=\"\" Value=21.456 Trend=0\n Entry Sensorid=\"\" Name=\"\" "
     "Value=-0.5 Trend=0\n Entry Sensorid=\"\" Name=\"\" Value=0.10000000000000001 Trend=0\n Entry "
     "Sensorid=\"\" Name=\"\" Value=123456789012345 Trend=0\n Entry Sensorid=\"\" Name=\"\" "
     "Value=1234567890123456 Trend=0\n Entry Sensorid=\"\" Name=\"\" Value=9007199254740992 "
     "Trend=0\n Entry Sensorid=\"\" Name=\"\" Value=1.0000000000000001e-15 Trend=0\n Entry "
     "Sensorid=\"\" Name=\"\" Value=99999999999999.906 Trend=0\n Entry Sensorid=\"\" Name=\"\" "
     "Value=-0 Trend=0\n Entry Sensorid=\"\" Name=\"\" Value=5 Trend=0\n Entry Sensorid=\"\" "
     "Name=\"\" Value=0.5 Trend=0\n Entry Sensorid=\"\" Name=\"\" Value=0 Trend=0\n Entry "
     "Sensorid=\"\" Name=\"\" Value=0 Trend=0\n Entry Sensorid=\"\" Name=\"\" Value=0 Trend=0\n"},

    // The port.
    {"port", "<r><port>80</port></r>", true, "Port=80\n"},
    {"largest port", "<r><port>18446744073709551615</port></r>", true,
     "Port=18446744073709551615\n"},
    {"port from a reference and CDATA", "<r><port>&#56;<![CDATA[0]]></port></r>", true,
     "Port=80\n"},
    {"last port counts", "<r><port>1</port><port>2</port></r>", true, "Port=2\n"},
    {"port with a line break", "<r><hostname>h</hostname><port>80\n</port><ip>i</ip></r>", false,
     "Hostname=\"h\"\n"},
    {"empty port", "<r><port></port></r>", false, ""},
    {"port of 2^64", "<r><port>18446744073709551616</port></r>", false, ""},
    {"port with a sign", "<r><port>+80</port></r>", false, ""},
    {"port with a space", "<r><port> 80</port></r>", false, ""},
    {"bad port after a good one", "<r><port>80</port><port>x</port></r>", false, "Port=80\n"},

    // Lists.
    {"two sensors elements",
     "<r><sensors><sensor id='1'/><sensor id='2'/></sensors><ip>i</ip>"
     "<sensors><sensor id='3'/><sensor id='4'/><sensor id='5'/></sensors></r>",
     true,
     "IP=\"i\"\n"
     "Sensor ID=\"1\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"2\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"3\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"4\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"
     "Sensor ID=\"5\" Name=\"\" Unit=\"\" Status=0 UpperLimit=0 LowerLimit=0\n"},
    {"two data elements",
     "<r><data><record><timestamp>1</timestamp></record></data>"
     "<data/><data><record><timestamp>2</timestamp><entry sensorid='x'/></record></data></r>",
     true,
     "Record Timestamp=\"1\" Date=\"\" Time=\"\"\n"
     "Record Timestamp=\"2\" Date=\"\" Time=\"\"\n"
     " Entry Sensorid=\"x\" Name=\"\" Value=0 Trend=0\n"},

    // Failure part-way.
    {"failure inside a sensor drops it",
     "<r><hostname>h</hostname><sensors><sensor id='0' name='T' unit='C' uplim='35' lolim='10'/>"
     "<sensor id='b'><x>&bad;</x></sensor><sensor id='c'/></sensors></r>",
     false, "Hostname=\"h\"\n" + kSensorLine},
    {"failure inside an entry drops its record",
     "<r><data><record><timestamp>1</timestamp></record><record><timestamp>2</timestamp>"
     "<entry sensorid='a'/><entry sensorid='b' value='1' <</record></data></r>",
     false, "Record Timestamp=\"1\" Date=\"\" Time=\"\"\n"},
    {"failure inside a text element keeps the old text",
     "<r><hostname>h</hostname><hostname>g&bad;</hostname></r>", false, "Hostname=\"h\"\n"},
    {"body ending inside a record drops it",
     "<r><data><record><timestamp>1</timestamp><entry sensorid='a'/>", false, ""},
};

TEST(DecodeDocument, Table) {
  std::mt19937 random(20251215);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Outcome whole = decodeWhole(c.body);
    EXPECT_EQ(whole.ok, c.ok);
    EXPECT_EQ(whole.record, c.record);

    Outcome bytes = decodeInPieces(c.body, everyByte(c.body.size()));
    EXPECT_EQ(bytes.ok, c.ok) << "fed byte by byte";
    EXPECT_EQ(bytes.record, c.record) << "fed byte by byte";

    for (int round = 0; round < 3; ++round) {
      Outcome pieces = decodeInPieces(c.body, randomCuts(c.body.size(), random));
      EXPECT_EQ(pieces.ok, c.ok) << "fed in random pieces";
      EXPECT_EQ(pieces.record, c.record) << "fed in random pieces";
    }

    // The body's length is a hint for sizing lists, whatever it claims.
    for (std::uint64_t claimed :
         {std::uint64_t{1}, std::uint64_t{c.body.size()}, std::uint64_t{1} << 20}) {
      Outcome hinted = decodeInPieces(c.body, {}, claimed);
      EXPECT_EQ(hinted.ok, c.ok) << "told the body holds " << claimed << " bytes";
      EXPECT_EQ(hinted.record, c.record) << "told the body holds " << claimed << " bytes";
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
  for (const Case& c : cases) {
    TevraData data;
    EXPECT_EQ(decodeDocument(c.body, data).message(), c.message) << c.body;
  }
}

// A value is a number when it has the syntax of one, NaN and the infinities
// included, and lies within a double's range; a value too small for it is 0.
TEST(DecodeDocument, TellsWhetherAnEntryValueWasANumber) {
  struct Case {
    std::string attributes;
    bool hasValue;
    std::string value;
  };
  const Case cases[] = {
      {"value=\"21.5\"", true, "21.5"}, {"value=\"-0\"", true, "-0"},
      {"value=\"1e-400\"", true, "0"},  {"value=\"4e-320\"", true, "3.999955468730732e-320"},
      {"value=\"+nan\"", false, "0"},   {"value=\"NaN\"", true, "nan"},
      {"value=\"-inf\"", true, "-inf"}, {"value=\"1e999\"", false, "0"},
      {"value=\"n/a\"", false, "0"},    {"value=\"21,5\"", false, "0"},
      {"value=\"\"", false, "0"},       {"value=\" 21.5\"", false, "0"},
      {"value=\"0x10\"", false, "0"},   {"", false, "0"},
  };
  for (const Case& c : cases) {
    TevraData data;
    const std::string body = "<r><data><record><entry " + c.attributes + "/></record></data></r>";
    ASSERT_TRUE(decodeDocument(body, data).ok()) << body;
    const Entry& entry = data.Data.Record.front().Entry.front();
    EXPECT_EQ(entry.HasValue, c.hasValue) << c.attributes;
    EXPECT_EQ(number(entry.Value), c.value) << c.attributes;
  }
}

TEST(DecodeDocument, AbsentFieldsKeepTheirValuesAndListsGrow) {
  TevraData data;
  data.Hostname = "old";
  data.IP = "kept";
  data.Port = 8080;
  data.Sensors.Sensor.push_back(Sensor{"s", "n", "u", 1, 2, 3});
  ASSERT_TRUE(decodeDocument("<r><hostname/><sensors><sensor id='t'/></sensors></r>", data).ok());

  EXPECT_EQ(data.Hostname, "");
  EXPECT_EQ(data.IP, "kept");
  EXPECT_EQ(data.Port, 8080u);
  ASSERT_EQ(data.Sensors.Sensor.size(), 2u);
  EXPECT_EQ(data.Sensors.Sensor[0].ID, "s");
  EXPECT_EQ(data.Sensors.Sensor[1].ID, "t");
}

TEST(DocumentDecoder, CompleteAtTheRootsEndTagAndIgnoresTheRest) {
  TevraData data;
  DocumentDecoder decoder(data);
  EXPECT_TRUE(decoder.feed("<r><ip>i</ip>").ok());
  EXPECT_FALSE(decoder.complete());
  EXPECT_TRUE(decoder.feed("</r>").ok());
  EXPECT_TRUE(decoder.complete());
  EXPECT_TRUE(decoder.feed("<hostname>h</hostname>&bad;").ok());
  EXPECT_TRUE(decoder.finish().ok());
  EXPECT_EQ(data.IP, "i");
  EXPECT_EQ(data.Hostname, "");
}

TEST(DocumentDecoder, CompleteWithTheLastByteOfTheEndTag) {
  const std::string body = "<r><ip>i</ip></r>";
  TevraData data;
  DocumentDecoder decoder(data);
  for (char c : body) {
    EXPECT_FALSE(decoder.complete());
    EXPECT_TRUE(decoder.feed(std::string_view(&c, 1)).ok());
  }
  EXPECT_TRUE(decoder.complete());
}

TEST(DocumentDecoder, KeepsItsFailure) {
  TevraData data;
  DocumentDecoder decoder(data);
  base::Status failed = decoder.feed("<r><port>x</port>");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(decoder.feed("</r>").message(), failed.message());
  EXPECT_EQ(decoder.finish().message(), failed.message());
  EXPECT_FALSE(decoder.complete());
}

// Bodies from the network that must end in a result or an error, in time
// and memory proportional to their size.
std::string nestedInside(std::size_t depth) {
  std::string body = "<r><hostname>h</hostname>";
  for (std::size_t i = 0; i < depth; ++i) body += "<a>";
  for (std::size_t i = 0; i < depth; ++i) body += "</a>";
  return body + "<ip>i</ip></r>";
}

TEST(DecodeDocument, DeepNesting) {
  const std::string body = nestedInside(10'000);
  TevraData data;
  EXPECT_TRUE(decodeDocument(body, data).ok());
  EXPECT_EQ(data.IP, "i");

  TevraData unclosed;
  EXPECT_FALSE(decodeDocument(body.substr(0, body.size() / 2), unclosed).ok());
}

// expat would hold every open element: a body of start tags alone must not
// cost memory many times its size.
TEST(DecodeDocument, NestingBeyondTenThousandLevelsFails) {
  TevraData data;
  base::Status deeper = decodeDocument(nestedInside(10'001), data);
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.message(), "elements nested too deeply");
  EXPECT_EQ(data.Hostname, "h");

  std::string startTags;
  for (int i = 0; i < 1'000'000; ++i) startTags += "<a>";
  TevraData fresh;
  EXPECT_EQ(decodeDocument(startTags, fresh).message(), "elements nested too deeply");
}

std::string times(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

struct ListItems {
  std::size_t sensors, records, entries;  // entries all go in the last record
};

// A document of exactly these many sensors, records and entries.
std::string documentOf(ListItems items) {
  std::string entries = times("<entry/>", items.entries);
  std::string records = items.records == 0 ? ""
                                           : times("<record/>", items.records - 1) + "<record>" +
                                                 entries + "</record>";
  return "<r><sensors>" + times("<sensor/>", items.sensors) + "</sensors><data>" + records +
         "</data></r>";
}

// Every sensor, record and entry costs a check some 100 bytes, whatever its
// element costs a device to send: the record takes 65,536 of them in all.
TEST(DecodeDocument, ListItemsPastTheBoundFail) {
  const std::string tooMany = "more than 65536 sensors, records and entries in all";
  struct ItemCase {
    const char* what;
    ListItems items;
    bool ok;
    ListItems kept;
  };
  const ItemCase cases[] = {
      {"sensors up to the bound", {65'536, 0, 0}, true, {65'536, 0, 0}},
      {"one sensor past it", {65'537, 0, 0}, false, {65'536, 0, 0}},
      {"records up to the bound", {0, 65'536, 0}, true, {0, 65'536, 0}},
      {"one record past it", {0, 65'537, 0}, false, {0, 65'536, 0}},
      {"all three up to the bound", {32'767, 1, 32'768}, true, {32'767, 1, 32'768}},
      // The record the entry fails in is dropped with its entries.
      {"one entry past it", {32'767, 1, 32'769}, false, {32'767, 0, 0}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.what);
    TevraData data;
    base::Status status = decodeDocument(documentOf(c.items), data);
    EXPECT_EQ(status.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(status.message(), tooMany);
    }
    std::size_t entries = data.Data.Record.empty() ? 0 : data.Data.Record.back().Entry.size();
    EXPECT_EQ(data.Sensors.Sensor.size(), c.kept.sensors);
    EXPECT_EQ(data.Data.Record.size(), c.kept.records);
    EXPECT_EQ(entries, c.kept.entries);
  }
}

// A second fetch decodes into what the first kept: together they stay
// within the bound.
TEST(DecodeDocument, ListItemsAlreadyHeldCount) {
  TevraData data;
  data.Sensors.Sensor.resize(65'535);
  data.Data.Record.resize(1);
  EXPECT_FALSE(decodeDocument(documentOf({1, 0, 0}), data).ok());
  EXPECT_EQ(data.Sensors.Sensor.size(), 65'535u);

  data.Sensors.Sensor.pop_back();
  EXPECT_TRUE(decodeDocument(documentOf({1, 0, 0}), data).ok());
  EXPECT_EQ(data.Sensors.Sensor.size(), 65'535u);
}

// A kept text costs its length on top of what the reader holds: texts the
// record would keep are at most 2 MiB long; others are read past.
TEST(DecodeDocument, TextsPastTwoMebibytesFail) {
  constexpr std::size_t kLimit = std::size_t{2} << 20;
  const std::string tooLong = "a text longer than 2097152 bytes";
  struct TextCase {
    const char* what;
    std::string body;
    bool ok;
  };
  const std::string limit(kLimit, 'x');
  const std::string past(kLimit + 1, 'x');
  const std::string withinTag(kLimit - 100, 'x');
  const TextCase cases[] = {
      {"element text of 2 MiB", "<r><hostname>" + limit + "</hostname></r>", true},
      {"element text past 2 MiB", "<r><hostname>" + past + "</hostname></r>", false},
      {"record text past 2 MiB", "<r><data><record><date>" + past + "</date></record></data></r>",
       false},
      {"sensor name just within", "<r><sensors><sensor name='" + withinTag + "'/></sensors></r>",
       true},
      {"sensor name past 2 MiB", "<r><sensors><sensor name='" + past + "'/></sensors></r>", false},
      {"entry attribute past 2 MiB",
       "<r><data><record><entry trend='" + past + "'/></record></data></r>", false},
      {"attribute of a skipped element", "<r><x y='" + past + "'/></r>", true},
      {"text of a skipped element", "<r><x>" + past + "</x></r>", true},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    base::Status status = [&c] {
      TevraData data;
      return decodeDocument(c.body, data);
    }();
    EXPECT_EQ(status.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(status.message(), tooLong);
    }
    Outcome pieces = decodeInPieces(c.body, {c.body.size() / 3, c.body.size() / 2});
    EXPECT_EQ(pieces.ok, c.ok) << "fed in pieces";
  }
}

std::string sensorWithAMegabyteOfAttributes() {
  std::string body = "<r><sensors><sensor";
  for (int i = 0; body.size() < (1u << 20); ++i) body += " a" + std::to_string(i) + "='value'";
  return body + " id='last'/></sensors></r>";
}

TEST(DecodeDocument, AMegabyteOfAttributesInSmallPieces) {
  std::string body = sensorWithAMegabyteOfAttributes();
  TevraData data;
  DocumentDecoder decoder(data);
  // Small pieces make expat rescan the unfinished tag on every call unless
  // they are held back: this would take minutes.
  for (std::size_t at = 0; at < body.size(); at += 16) {
    ASSERT_TRUE(decoder.feed(std::string_view(body).substr(at, 16)).ok());
  }
  ASSERT_TRUE(decoder.finish().ok());
  ASSERT_EQ(data.Sensors.Sensor.size(), 1u);
  EXPECT_EQ(data.Sensors.Sensor[0].ID, "last");
}

TEST(DecodeDocument, AMegabyteLongCommentInSmallPieces) {
  std::string body = "<r><!--" + std::string(1u << 20, 'c') + "--><ip>i</ip></r>";
  TevraData data;
  DocumentDecoder decoder(data);
  for (std::size_t at = 0; at < body.size(); at += 16) {
    ASSERT_TRUE(decoder.feed(std::string_view(body).substr(at, 16)).ok());
  }
  ASSERT_TRUE(decoder.finish().ok());
  EXPECT_EQ(data.IP, "i");
}

TEST(DecodeDocument, RandomBytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string alphabet = "<>/='\"&;!?-[] \nrsensorsidata:";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 200; ++round) {
    std::string body = round % 2 == 0 ? "<r>" : "";
    for (int i = 0; i < 2000; ++i) {
      body += round % 4 < 2 ? static_cast<char>(byte(random)) : alphabet[pick(random)];
    }
    Outcome whole = decodeWhole(body);
    Outcome pieces = decodeInPieces(body, randomCuts(body.size(), random));
    EXPECT_EQ(whole.ok, pieces.ok);
    EXPECT_EQ(whole.record, pieces.record);
  }
}

}  // namespace
}  // namespace tevra
