// The device client against devices that answer too slowly or not at all,
// with a short time limit: the check's own limit would make these tests wait
// for most of a minute. (What a whole check prints for devices that answer
// wrongly is tested on the built binary.)
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tevra/tevra.h"
#include "tevrasim/device.h"

namespace tevra {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testserver::normalReply;
using testserver::rawReply;
using testserver::Reply;

constexpr std::chrono::milliseconds kShortLimit{300};

class HostileDeviceTest : public ::testing::Test {
 protected:
  void answerWith(Reply reply) {
    device.script(std::string(tevrasim::kDocumentTarget), {std::move(reply)});
  }

  tevrasim::Device device;
  Tevra tevra = NewTevra("127.0.0.1", device.port(), false, kShortLimit);
};

TEST_F(HostileDeviceTest, TooSlowDevicesEndAtTheLimitAndAreAskedOnceMore) {
  const std::pair<const char*, Reply> cases[] = {
      {"accepts and never answers", testserver::silentReply()},
      // Each byte comes well within the limit; the whole response does not.
      {"slow drip",
       testserver::slowDripReply(tevrasim::sampleDocument(), std::chrono::milliseconds(20))},
      {"answers after the limit",
       testserver::delayedReply(normalReply(200, tevrasim::sampleDocument()),
                                std::chrono::seconds(2))},
  };
  for (const auto& [name, reply] : cases) {
    tevrasim::Device slow;
    slow.script(std::string(tevrasim::kDocumentTarget), {reply});
    Tevra client = NewTevra("127.0.0.1", slow.port(), false, kShortLimit);
    base::Status fetched = client.QueryCurrent(0);
    ASSERT_FALSE(fetched.ok()) << name;
    EXPECT_THAT(fetched.message(), HasSubstr("time limit exceeded")) << name;
    // As the check does next: no sensor, and the value query asks again.
    EXPECT_FALSE(client.SensorByID(0).ok()) << name;
    auto value = client.CurrentValue(Sensor{});
    ASSERT_FALSE(value.ok()) << name;
    EXPECT_THAT(value.message(), HasSubstr("time limit exceeded")) << name;
    EXPECT_EQ(slow.requests().size(), 2u) << name;
  }
}

// The sample document with a second "port" element, one that is no number,
// after its sensors and records: the decode fails only at the end.
std::string documentWithBadPortAtTheEnd() {
  std::string document = tevrasim::sampleDocument();
  return document.insert(document.rfind("</root>"), "<port>x</port>");
}

// The ways a body declared 100 bytes longer than `document` can end.
std::vector<std::pair<std::string, Reply>> cutShort(const std::string& document) {
  const std::string length = std::to_string(document.size() + 100);
  const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n" + document;
  // The connection stays open for a next request.
  Reply thenSilent = normalReply(200, document, {{"Content-Length", length}});
  return {{"then closed", rawReply(bytes)},
          {"then reset", rawReply(bytes, Reply::Mode::kReset)},
          {"then silent", thenSilent}};
}

// Whether the body decodes or not, a read that fails counts: nothing read
// from the body is taken in.
TEST_F(HostileDeviceTest, BodyThatCannotBeReadWholeLeavesTheHeldDocumentAsItWas) {
  for (const auto& [document, kind] :
       {std::pair{tevrasim::sampleDocument(), "well-formed"},
        std::pair{documentWithBadPortAtTheEnd(), "with a bad port at the end"}}) {
    for (const auto& [ending, reply] : cutShort(document)) {
      const std::string name = std::string(kind) + ", " + ending;
      tevrasim::Device broken;
      broken.script(std::string(tevrasim::kDocumentTarget), {reply});
      Tevra fresh = NewTevra("127.0.0.1", broken.port(), false, kShortLimit);
      const base::Status fetched = fresh.QueryCurrent(0);
      ASSERT_FALSE(fetched.ok()) << name;
      EXPECT_THAT(fetched.message(), HasSubstr("reading the body")) << name;
      EXPECT_EQ(fresh.Current.Sensors.Count, 0u) << name;
      EXPECT_FALSE(fresh.Current.Sensors.Sensor.has_value()) << name;
      EXPECT_FALSE(fresh.Current.Data.HasRecord) << name;
      EXPECT_EQ(fresh.Current.Hostname, "") << name;
      EXPECT_FALSE(fresh.SensorByID(0).ok()) << name;

      tevrasim::Device flaky;
      flaky.script(std::string(tevrasim::kDocumentTarget),
                   {rawReply("HTTP/1.1 200 OK\r\n\r\n" + tevrasim::sampleDocument()), reply});
      Tevra held = NewTevra("127.0.0.1", flaky.port(), false, kShortLimit);
      ASSERT_TRUE(held.QueryCurrent(0).ok()) << name;
      EXPECT_FALSE(held.QueryCurrent(0).ok()) << name;
      EXPECT_TRUE(held.hasCurrentData()) << name;
      EXPECT_EQ(held.Current.Sensors.Count, 2u) << name;
      EXPECT_EQ(held.SensorByID(0).value().Name, "Temperature") << name;
      EXPECT_EQ(held.CurrentValue(held.SensorByID(0).value()).valueOr(0), 21.456) << name;
      EXPECT_EQ(held.Current.Hostname, "lab1") << name;
    }
  }
}

TEST_F(HostileDeviceTest, DocumentThatFailsToDecodeKeepsWhatWasReadBeforeTheFault) {
  answerWith(rawReply(
      "HTTP/1.1 200 OK\r\n\r\n<root><sensors><sensor id=\"7\"/></sensors><port>x</port></root>"));
  EXPECT_FALSE(tevra.QueryCurrent(0).ok());
  ASSERT_TRUE(tevra.SensorByID(0).ok());
  EXPECT_EQ(tevra.SensorByID(0).value().ID, "7");
  EXPECT_FALSE(tevra.hasCurrentData());
}

// The rest of a body that fails to decode is read and dropped; when it
// arrives whole, the fetch gives the decode error and keeps what was decoded.
TEST_F(HostileDeviceTest, BodyReadWholeAfterADecodeErrorGivesThatError) {
  const std::string document = documentWithBadPortAtTheEnd();
  Reply chunked;
  chunked.fields = {{"Transfer-Encoding", "chunked"}};
  for (char c : document) chunked.body += "1\r\n" + std::string(1, c) + "\r\n";
  chunked.body += "0\r\n\r\n";
  Reply trailing = normalReply(200, document + std::string(1 << 20, ' '));  // 1 MB after it
  for (const auto& [name, reply] : {std::pair{"sized", trailing}, std::pair{"chunked", chunked}}) {
    tevrasim::Device device;
    device.script(std::string(tevrasim::kDocumentTarget), {reply});
    Tevra client = NewTevra("127.0.0.1", device.port(), false, kShortLimit);
    const base::Status fetched = client.QueryCurrent(0);
    ASSERT_FALSE(fetched.ok()) << name;
    EXPECT_THAT(fetched.message(), Not(HasSubstr("reading the body"))) << name;
    EXPECT_EQ(client.Current.Sensors.Count, 2u) << name;
    EXPECT_TRUE(client.Current.Data.HasRecord) << name;
    EXPECT_FALSE(client.hasCurrentData()) << name;
  }
}

}  // namespace
}  // namespace tevra
