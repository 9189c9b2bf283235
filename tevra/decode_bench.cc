// Decoding a large current-readings document, beside expat's own parse of
// the same bytes with no handlers at all: the floor any expat-based decoder
// stands on. The decode should cost at most 1.3 times the raw parse.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "tevra/decode.h"

namespace {

// A document of `sensors` sensors and one record with an entry for each,
// shaped like the ones devices with many sensors send, the record after the
// sensor list or, `dataFirst`, before it.
std::string makeDocument(int sensors, bool dataFirst) {
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n <version>1.0</version>\n"
      " <hostname>lab1</hostname>\n <ip>127.0.0.1</ip>\n <port>80</port>\n"
      " <date_gmt>15.12.2025 10:00:00</date_gmt>\n <date_local>15.12.2025 11:00:00</date_local>\n"
      " <contact>lab</contact>\n <location>bench</location>\n";
  std::string list = " <sensors>\n";
  for (int i = 0; i < sensors; ++i) {
    std::string n = std::to_string(i);
    list += "  <sensor id=\"" + n + "\" name=\"S" + n +
            "\" unit=\"C\" status=\"0\" uplim=\"35\" lolim=\"10\"/>\n";
  }
  list += " </sensors>\n";
  std::string data =
      " <data>\n  <record>\n   <timestamp>1765792800</timestamp>\n"
      "   <date>15.12.2025</date>\n   <datetime>11:00:00</datetime>\n";
  for (int i = 0; i < sensors; ++i) {
    std::string n = std::to_string(i);
    data += "   <entry sensorid=\"" + n + "\" name=\"S" + n + "\" value=\"21.456\" trend=\"0\"/>\n";
  }
  data += "  </record>\n </data>\n";
  return head + (dataFirst ? data + list : list + data) + "</root>\n";
}

const std::string& largeDocument() {
  static const std::string doc = makeDocument(20000, false);
  return doc;
}

void rawExpatParse(benchmark::State& state) {
  const std::string& doc = largeDocument();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    bool ok =
        XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!ok) state.SkipWithError("expat refused the document");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(rawExpatParse)->Unit(benchmark::kMillisecond);

void decode(benchmark::State& state) {
  const std::string& doc = largeDocument();
  for (auto _ : state) {
    tevra::DecodedDocument decoded =
        tevra::decodeDocument(doc, tevra::wantedAfter(tevra::TevraData{}, 0));
    if (!decoded.Status.ok()) state.SkipWithError("the decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(decode)->Unit(benchmark::kMillisecond);

// The record before the sensor list: every sensor id's reading is kept
// until the sensor is known. Counts the bytes they take.
void decodeDataFirst(benchmark::State& state) {
  static const std::string doc = makeDocument(20000, true);
  std::size_t kept = 0;
  for (auto _ : state) {
    tevra::DecodedDocument decoded =
        tevra::decodeDocument(doc, tevra::wantedAfter(tevra::TevraData{}, 0));
    if (!decoded.Status.ok() || !decoded.FirstRecord) {
      state.SkipWithError("the decode failed");
      break;  // no record to measure
    }
    kept = decoded.FirstRecord->heldBytes();
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["readings_bytes"] = static_cast<double>(kept);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(decodeDataFirst)->Unit(benchmark::kMillisecond);

// As the HTTP client feeds it: in pieces of the size of its read buffer.
void decodeInPieces(benchmark::State& state) {
  const std::string& doc = largeDocument();
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    tevra::DocumentDecoder decoder(tevra::wantedAfter(tevra::TevraData{}, 0));
    for (std::size_t at = 0; at < doc.size(); at += size) {
      (void)decoder.feed(std::string_view(doc).substr(at, size));
    }
    tevra::DecodedDocument decoded = decoder.finish();
    if (!decoded.Status.ok()) state.SkipWithError("the decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(decodeInPieces)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
