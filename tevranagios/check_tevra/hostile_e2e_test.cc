// Runs the built check_tevra against a device that misbehaves as a broken or
// hostile one on the network might. Whatever it sends, the check must end
// with one well-formed status line, nothing on standard error and the right
// exit code: never a crash, a signal or a hang. Misbehaviours that only end
// at the exchange's time limit are tried on the device client instead
// (tevra/hostile_test.cc), with a short limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/run_process.h"
#include "tevrasim/device.h"

namespace {

using testserver::endlessReply;
using testserver::normalReply;
using testserver::rawReply;
using testserver::redirectReply;
using testserver::Reply;

struct Outcome {
  std::string out;
  int exitCode;
};

// What a check against a device that serves the sample document prints.
const Outcome kUsable{"OK: [lab1:Temperature] 21.46 C | Temperature=21.456;;;;\n", 0};
// What it prints when neither attempt gave a readable document.
const Outcome kUnusable{
    "UNKNOWN: Could not establish connection to 127.0.0.1, Failed to tevra sensor 0, "
    "Could not query current Readings from sensor 0\n",
    3};

const std::string kDocument = tevrasim::sampleDocument("21.456");

// The most bytes the check takes of a document.
constexpr std::size_t kBodyLimit = 32 << 20;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The sample document with `text` put right after the root's start tag.
std::string documentWith(const std::string& text) {
  std::string document = kDocument;
  const std::string root = "<root>";
  return document.insert(document.find(root) + root.size(), text);
}

// The sample document with its unit text replaced by `unit`, as raw bytes.
std::string documentWithUnit(const std::string& unit) {
  std::string document = kDocument;
  const std::string attribute = "unit=\"C\"";
  return document.replace(document.find(attribute), attribute.size(), "unit=\"" + unit + "\"");
}

// A response head and `body` as they stand, then the end of the connection.
Reply rawResponse(const std::string& head, const std::string& body) {
  return rawReply("HTTP/1.1 " + head + "\r\n\r\n" + body);
}

std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return std::string(size) + "\r\n" + std::string(data) + "\r\n";
}

struct HostileCase {
  std::string name;
  Reply reply;  // every answer at the document's address
  Outcome outcome;
};

std::vector<std::string> checkArguments(const tevrasim::Device& device) {
  return {CHECK_TEVRA_BINARY, "-H", "127.0.0.1", "-P", std::to_string(device.port())};
}

testsupport::ProcessResult runCheck(const tevrasim::Device& device) {
  return testsupport::runProcess(checkArguments(device), std::vector<std::string>{});
}

struct Measured {
  testsupport::ProcessResult result;  // a signal shows as exit code 128 + its number
  long peakResidentKiB = 0;
};

// Runs the check under GNU time, which forks it from a small process of its
// own: started straight from this test, the check would count this process's
// memory as its own, since exec keeps the peak of the memory it replaces.
Measured runCheckMeasured(const tevrasim::Device& device) {
  const std::string report = testing::TempDir() + "check_tevra_peak";
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", report};
  for (std::string& argument : checkArguments(device)) argv.push_back(std::move(argument));
  Measured measured{
      testsupport::runProcess(argv, std::vector<std::string>{}, std::chrono::seconds(60))};
  std::ifstream file(report);
  for (std::string line; std::getline(file, line);) {
    measured.peakResidentKiB = std::strtol(line.c_str(), nullptr, 10);  // the last line
  }
  return measured;
}

void expectOutcome(const testsupport::ProcessResult& result, const HostileCase& c) {
  EXPECT_FALSE(result.timedOut) << c.name;
  EXPECT_EQ(result.signal, 0) << c.name;
  EXPECT_EQ(result.standardOutput, c.outcome.out) << c.name;
  EXPECT_EQ(result.standardError, "") << c.name;
  EXPECT_EQ(result.exitCode, c.outcome.exitCode) << c.name;
}

void runTable(const std::vector<HostileCase>& cases) {
  tevrasim::Device device;
  for (const HostileCase& c : cases) {
    device.script(std::string(tevrasim::kDocumentTarget), {c.reply});
    expectOutcome(runCheck(device), c);
  }
}

const std::string kLength = "Content-Length: " + std::to_string(kDocument.size());

TEST(CheckTevraHostileDevice, BodiesPastTheSizeLimitOrWithoutEnd) {
  const std::string padding = std::string(64 * 1024, ' ');
  runTable({
      {"endless chunked body after a whole document",
       endlessReply(chunk(kDocument + padding), {{"Transfer-Encoding", "chunked"}}), kUnusable},
      {"endless body until the connection ends",
       endlessReply(kDocument + padding, {{"Connection", "close"}}), kUnusable},
      // The decode fails at a depth of 10,001; the body is still read, up to the size limit.
      {"endless nesting",
       endlessReply(chunk(repeated("<a>", 1000)), {{"Transfer-Encoding", "chunked"}}), kUnusable},
      {"declared length past the limit",
       rawResponse("200 OK\r\nContent-Length: " + std::to_string(kBodyLimit + 1), kDocument),
       kUnusable},
      {"declared length beyond 64 bits",
       rawResponse("200 OK\r\nContent-Length: 99999999999999999999999", kDocument), kUnusable},
      {"just under the limit",
       normalReply(200, kDocument + repeated(padding, kBodyLimit / padding.size() - 1)), kUsable},
  });
}

TEST(CheckTevraHostileDevice, MalformedStatusLinesAndHeaders) {
  const std::string bigField = "X-Big: " + std::string(65 * 1024, 'x');
  const std::string manyFields = repeated("X-Small: 0123456789012345678901234567890\r\n", 1600);
  // What a reverse proxy in front of a device may add: a head of 9 KB.
  const std::string proxyFields = repeated("X-Proxy: " + std::string(880, 'p') + "\r\n", 10);
  runTable({
      {"no answer, then close", rawReply(""), kUnusable},
      {"not HTTP", rawReply("SSH-2.0-OpenSSH_9.2\r\n"), kUnusable},
      {"binary garbage", rawReply(std::string("\x16\x03\x01\x00\xff\0\0\x80", 8)), kUnusable},
      {"status code of two digits", rawResponse("20 OK\r\n" + kLength, kDocument), kUnusable},
      {"status code of four digits", rawResponse("2000 OK\r\n" + kLength, kDocument), kUnusable},
      {"status code not a number", rawResponse("abc OK\r\n" + kLength, kDocument), kUnusable},
      {"no space after the version",
       rawReply("HTTP/1.1200 OK\r\n" + kLength + "\r\n\r\n" + kDocument), kUnusable},
      {"lines ended by bare line feeds",
       rawReply("HTTP/1.1 200 OK\n" + kLength + "\n\n" + kDocument), kUsable},
      {"lines ended by bare carriage returns",
       rawReply("HTTP/1.1 200 OK\r" + kLength + "\r\r" + kDocument), kUnusable},
      {"no reason phrase", rawReply("HTTP/1.1 200\r\n" + kLength + "\r\n\r\n" + kDocument),
       kUsable},
      {"head never ends", rawReply("HTTP/1.1 200 OK\r\n" + kLength + "\r\n"), kUnusable},
      {"field without a colon", rawResponse("200 OK\r\nBroken field\r\n" + kLength, kDocument),
       kUnusable},
      {"space before the colon", rawResponse("200 OK\r\nContent-Length : 5", kDocument), kUnusable},
      {"control byte in a field value",
       rawResponse("200 OK\r\nX-Junk: a\x01z\r\n" + kLength, kDocument), kUnusable},
      {"NUL byte in a field value",
       rawResponse("200 OK\r\nX-Junk: a" + std::string(1, '\0') + "z\r\n" + kLength, kDocument),
       kUnusable},
      {"length not a number", rawResponse("200 OK\r\nContent-Length: abc", kDocument), kUnusable},
      {"negative length", rawResponse("200 OK\r\nContent-Length: -1", kDocument), kUnusable},
      {"two different lengths", rawResponse("200 OK\r\nContent-Length: 5\r\n" + kLength, kDocument),
       kUnusable},
      {"field past the header limit",
       rawResponse("200 OK\r\n" + bigField + "\r\n" + kLength, kDocument), kUnusable},
      {"many fields past the header limit",
       rawResponse("200 OK\r\n" + manyFields + kLength, kDocument), kUnusable},
      {"fields of 9 KB from a reverse proxy",
       rawResponse("200 OK\r\n" + proxyFields + kLength, kDocument), kUsable},
      {"bytes of no encoding in a field value",
       normalReply(200, kDocument,
                   {{"X-Junk", "\xff\xfe\xc0\xaf"}, {"Set-Cookie", "sid=\xff\x80; Path=/"}}),
       kUsable},
      {"a document with a status that is not 2xx", normalReply(599, kDocument), kUnusable},
      {"informational answers first",
       rawReply("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\n" +
                kLength + "\r\n\r\n" + kDocument),
       kUsable},
      {"informational answer alone", rawReply("HTTP/1.1 100 Continue\r\n\r\n"), kUnusable},
      {"HTTP/1.0 body until the connection ends", rawReply("HTTP/1.0 200 OK\r\n\r\n" + kDocument),
       kUsable},
  });
}

TEST(CheckTevraHostileDevice, BrokenChunksAndConnectionsEndedMidBody) {
  const std::string chunked = "200 OK\r\nTransfer-Encoding: chunked";
  const std::string half = kDocument.substr(0, kDocument.size() / 2);
  runTable({
      {"chunk size not hexadecimal", rawResponse(chunked, "zz\r\n" + kDocument + "\r\n0\r\n\r\n"),
       kUnusable},
      {"chunk size beyond 64 bits",
       rawResponse(chunked, "fffffffffffffffffffff\r\n" + kDocument + "\r\n0\r\n\r\n"), kUnusable},
      {"chunk longer than its size", rawResponse(chunked, "10\r\n" + kDocument + "\r\n0\r\n\r\n"),
       kUnusable},
      {"no last chunk", rawResponse(chunked, chunk(kDocument)), kUnusable},
      {"chunked and a length, the chunks decide",
       rawResponse(chunked + "\r\nContent-Length: 10", chunk(kDocument) + "0\r\n\r\n"), kUsable},
      {"a length, and chunked not the last coding",
       rawResponse("200 OK\r\n" + kLength + "\r\nTransfer-Encoding: chunked, gzip", kDocument),
       kUnusable},
      {"a transfer coding that is not chunked",
       rawResponse(chunked.substr(0, chunked.size() - 7) + "gzip, chunked",
                   chunk(kDocument) + "0\r\n\r\n"),
       kUnusable},
      {"closed mid-body", rawResponse("200 OK\r\n" + kLength, half), kUnusable},
      {"reset mid-body",
       rawReply("HTTP/1.1 200 OK\r\n" + kLength + "\r\n\r\n" + half, Reply::Mode::kReset),
       kUnusable},
      {"reset mid-chunk",
       rawReply("HTTP/1.1 " + chunked + "\r\n\r\n" + chunk(half).substr(0, 100),
                Reply::Mode::kReset),
       kUnusable},
      {"a whole document in one-byte chunks",
       rawResponse(chunked,
                   [] {
                     std::string chunks;
                     for (char c : kDocument) chunks += chunk(std::string(1, c));
                     return chunks + "0\r\n\r\n";
                   }()),
       kUsable},
  });
}

// A body that fails to decode is still read to its end: only when it
// arrives whole does the check keep what was decoded before the fault (here
// the sensors; a second "port" element after them is no number).
TEST(CheckTevraHostileDevice, BodiesThatFailToDecodeAndAreCutShort) {
  std::string badPort = kDocument;
  badPort.insert(badPort.rfind("</root>"), "<port>x</port>");
  const std::string longer = "200 OK\r\nContent-Length: " + std::to_string(badPort.size() + 100);
  const Outcome sensorsKept{
      "UNKNOWN: Could not establish connection to 127.0.0.1, "
      "Could not query current Readings from sensor 0\n",
      3};
  runTable({
      {"bad port, whole body", normalReply(200, badPort), sensorsKept},
      {"bad port, body 100 bytes short, then closed", rawResponse(longer, badPort), kUnusable},
      {"bad port, body 100 bytes short, then reset",
       rawReply("HTTP/1.1 " + longer + "\r\n\r\n" + badPort, Reply::Mode::kReset), kUnusable},
  });
}

TEST(CheckTevraHostileDevice, RedirectsThatLeadNowhere) {
  const std::string target(tevrasim::kDocumentTarget);
  runTable({
      {"redirect loop", redirectReply(302, target), kUnusable},
      // Boost.URL 1.81 asserts on these two unless the client refuses them first.
      {"location with a bracket after the scheme", redirectReply(302, "a:]"), kUnusable},
      {"location http:[", redirectReply(302, "http:["), kUnusable},
      {"location with no host", redirectReply(302, "http:///x"), kUnusable},
      {"location of another scheme", redirectReply(302, "ftp://127.0.0.1/x"), kUnusable},
      {"location with a port out of range", redirectReply(302, "http://127.0.0.1:99999/"),
       kUnusable},
      {"location with spaces", redirectReply(302, "http://127.0.0.1/a b"), kUnusable},
      {"location whose host is no name",
       redirectReply(302, "http://exa%FFmple%0A.localhost" + target), kUnusable},
      {"location whose host is an address in short form", redirectReply(302, "http://127.1/"),
       kUnusable},
  });
}

TEST(CheckTevraHostileDevice, DocumentsMeantToHurtTheReader) {
  const std::string laughs =
      "<!DOCTYPE root [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">"
      "<!ENTITY file SYSTEM \"file:///etc/passwd\">]>";
  const auto nested = [](std::size_t depth) {
    return repeated("<a>", depth) + repeated("</a>", depth);
  };
  runTable({
      {"billion laughs", normalReply(200, laughs + documentWith("<contact>&lol9;</contact>")),
       kUnusable},
      {"billion laughs in an attribute", normalReply(200, laughs + documentWithUnit("&lol9;")),
       kUnusable},
      {"external entity", normalReply(200, laughs + documentWith("<contact>&file;</contact>")),
       kUnusable},
      {"entities declared, none used", normalReply(200, laughs + kDocument), kUsable},
      {"deep nesting", normalReply(200, documentWith(nested(10'000))), kUsable},
      // The reader holds some 140 bytes per open element: this is past its memory.
      {"deeper nesting", normalReply(200, documentWith(nested(100'000))), kUnusable},
      {"deep nesting, never closed", normalReply(200, repeated("<a>", 9'000)), kUnusable},
      {"one token of 512 KB",
       normalReply(200, documentWith("<x y=\"" + std::string(1 << 19, 'z') + "\"/>")), kUsable},
      // The reader holds a tag some four times over while it reads it.
      {"one token of 4 MB",
       normalReply(200, documentWith("<x y=\"" + std::string(4 << 20, 'z') + "\"/>")), kUnusable},
      {"byte that starts no character", normalReply(200, documentWithUnit("\xff")), kUnusable},
      {"overlong encoding", normalReply(200, documentWithUnit("\xc0\xaf")), kUnusable},
      {"encoded surrogate", normalReply(200, documentWithUnit("\xed\xa0\x80")), kUnusable},
      {"truncated sequence", normalReply(200, documentWithUnit("\xe2\x82")), kUnusable},
      {"code point past U+10FFFF", normalReply(200, documentWithUnit("\xf4\x90\x80\x80")),
       kUnusable},
      {"NUL byte", normalReply(200, documentWithUnit(std::string(1, '\0'))), kUnusable},
      {"Latin-1 declared",
       normalReply(200, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root/>"), kUnusable},
      {"UTF-16 byte order mark", normalReply(200, std::string("\xff\xfe<\0r\0/\0>\0", 10)),
       kUnusable},
  });
}

// Bodies within the HTTP body limit in which every few bytes would cost the
// check memory if it kept what they say, or the reader if nothing bounded
// it: a check keeps one sensor, and the reader has a memory limit of its
// own. Where the first fetch fails, each is read twice.
TEST(CheckTevraHostileDevice, FloodsStayBelowSixteenMebibytes) {
  // A quarter of the body limit: what the reader keeps does not grow with
  // the body (floods that fill the limit peak alike), while its time does,
  // the sanitizer build's most.
  constexpr std::size_t kBody = (8 << 20) - 1024;
  const auto flood = [kBody](const std::string& head, std::string_view piece,
                             const std::string& tail) {
    return head + repeated(piece, (kBody - head.size() - tail.size()) / piece.size()) + tail;
  };
  const auto distinct = [kBody](const std::string& head, const std::string& before,
                                const std::string& after, const std::string& tail) {
    std::string body = head;
    for (int i = 0; body.size() + tail.size() < kBody - 32; ++i) {
      body += before + std::to_string(i) + after;
    }
    return body + tail;
  };
  const std::string name128 = "<sensor name=\"" + std::string(128, 'n') + "\"/>";
  const std::string huge(kBody - 100, 'x');
  // Seven sensors with long names, then a document that fails at its end,
  // so that it is fetched twice.
  const auto longNames = [](std::size_t length) {
    std::string body = "<r><sensors>";
    for (int i = 0; i < 7; ++i) {
      body += "<sensor id=\"" + std::to_string(i) + "\" name=\"" +
              std::string(length, static_cast<char>('a' + i)) + "\"/>";
    }
    return body + "</sensors><port>x</port></r>";
  };
  const std::string allAttributes =
      "<sensor id=\"1\" name=\"n\" unit=\"u\" status=\"0\" uplim=\"1\" lolim=\"0\" x=\"y\"/>";
  // Decoded, with no data record or no entry for the sensor.
  const Outcome noReading{"UNKNOWN: Could not query current Readings from sensor 0\n", 3};
  // The first fetch kept the sensors it read before it failed.
  const Outcome keptSensors{
      "UNKNOWN: Could not establish connection to 127.0.0.1, "
      "Could not query current Readings from sensor 0\n",
      3};
  const std::vector<HostileCase> cases = {
      {"sensors", normalReply(200, flood("<r><sensors>", "<sensor/>", "</sensors></r>")),
       noReading},
      {"entries",
       normalReply(200, flood("<r><sensors><sensor/></sensors><data><record>", "<entry/>",
                              "</record></data></r>")),
       noReading},
      // Kept until the sensor is known, in a few bytes beside each id.
      {"entries before the sensors, each for another sensor id",
       normalReply(200, distinct("<r><data><record>", "<entry sensorid=\"", "\"/>",
                                 "</record></data><sensors><sensor/></sensors></r>")),
       noReading},
      // Ids of a kilobyte leave nothing to pack: past the reader's memory limit.
      {"entries before the sensors, each for another long sensor id",
       normalReply(200, distinct("<r><data><record>", "<entry sensorid=\"" + std::string(1000, 'i'),
                                 "\"/>", "</record></data><sensors><sensor/></sensors></r>")),
       kUnusable},
      {"records",
       normalReply(200, flood("<r><sensors><sensor/></sensors><data>", "<record/>", "</data></r>")),
       noReading},
      {"sensors with every attribute",
       normalReply(200, flood("<r><sensors>", allAttributes, "</sensors></r>")), noReading},
      {"sensors with long names, never closed",
       normalReply(200, flood("<r><sensors>", name128, "")), keptSensors},
      {"distinct attribute names",
       normalReply(200, distinct("<r><sensors><sensor", " a", "=\"\"", "/></sensors></r>")),
       kUnusable},
      {"distinct element names", normalReply(200, distinct("<r>", "<e", "/>", "</r>")), kUnusable},
      {"seven sensor names of half a mebibyte and a late fault",
       normalReply(200, longNames(1 << 19)), keptSensors},
      {"seven sensor names of just over a mebibyte and a late fault",
       normalReply(200, longNames((1 << 20) + 1)), keptSensors},
      {"one sensor name of 8 MB",
       normalReply(200, "<r><sensors><sensor name=\"" + huge + "\"/></sensors></r>"), kUnusable},
      {"one text of 8 MB", normalReply(200, "<r><hostname>" + huge + "</hostname></r>"), kUnusable},
      {"one attribute of 8 MB, read past, never closed",
       normalReply(200, "<r><x y=\"" + huge + "\"/>"), kUnusable},
  };
  tevrasim::Device device;
  for (const HostileCase& c : cases) {
    device.script(std::string(tevrasim::kDocumentTarget), {c.reply});
    const Measured measured = runCheckMeasured(device);
    expectOutcome(measured.result, c);
#if !defined(__SANITIZE_ADDRESS__)  // ASan's shadow memory and quarantine would be measured too
    EXPECT_GT(measured.peakResidentKiB, 0) << c.name;
    EXPECT_LE(measured.peakResidentKiB, 16 * 1024) << c.name;
    RecordProperty("peak KiB, " + c.name, static_cast<int>(measured.peakResidentKiB));
#endif
  }
}

// The one case at the check's own limit: a device that keeps the socket full
// of chunk extensions, a byte of body per 60 kB, never reaching the body
// limit. Each fetch ends at the limit of one exchange, the run well before
// the backstop.
TEST(CheckTevraHostileDevice, FloodAtFullSpeedEndsEachFetchAtTheLimit) {
  tevrasim::Device device;
  device.script(
      std::string(tevrasim::kDocumentTarget),
      {testserver::endlessRawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                   "1;" + std::string(60'000, 'e') + "\r\nx\r\n")});
  std::vector<std::string> argv = checkArguments(device);
  argv.push_back("-v");
  const auto start = std::chrono::steady_clock::now();
  const testsupport::ProcessResult result =
      testsupport::runProcess(argv, std::vector<std::string>{}, std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(device.port()) + std::string(tevrasim::kDocumentTarget);
  const std::string failed =
      " fetch of " + url + " failed: reading the body: time limit exceeded\n";
  EXPECT_EQ(result.standardOutput, kUnusable.out + "first" + failed +
                                       "sensor 0 not found: no sensor list was read\nsecond" +
                                       failed);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_LT(took, std::chrono::seconds(45));
}

}  // namespace
