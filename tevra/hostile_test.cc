// The device client against devices that answer too slowly or not at all,
// with a short time limit: the check's own limit would make these tests wait
// for most of a minute. (What a whole check prints for devices that answer
// wrongly is tested on the built binary.)
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tevra/tevra.h"
#include "tevrasim/device.h"

namespace tevra {
namespace {

using tevrasim::rawReply;

using ::testing::HasSubstr;
using tevrasim::Reply;

constexpr std::chrono::milliseconds kShortLimit{300};

Reply silent() {
  Reply reply;
  reply.mode = Reply::Mode::kNeverAnswer;
  return reply;
}

Reply slowDrip(std::chrono::milliseconds interval) {
  Reply reply;
  reply.mode = Reply::Mode::kSlowDrip;
  reply.body = tevrasim::sampleDocument();
  reply.dripInterval = interval;
  return reply;
}

Reply late(std::chrono::milliseconds delay) {
  Reply reply;
  reply.body = tevrasim::sampleDocument();
  reply.delay = delay;
  return reply;
}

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
      {"accepts and never answers", silent()},
      // Each byte comes well within the limit; the whole response does not.
      {"slow drip", slowDrip(std::chrono::milliseconds(20))},
      {"answers after the limit", late(std::chrono::seconds(2))},
  };
  for (const auto& [name, reply] : cases) {
    tevrasim::Device slow;
    slow.script(std::string(tevrasim::kDocumentTarget), {reply});
    Tevra client = NewTevra("127.0.0.1", slow.port(), false, kShortLimit);
    base::Status fetched = client.QueryCurrent();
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

TEST_F(HostileDeviceTest, BodyThatCannotBeReadWholeLeavesTheHeldDocumentAsItWas) {
  const std::string document = tevrasim::sampleDocument();
  const std::string cutOff =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(document.size() + 100) + "\r\n\r\n" +
      document;
  for (Reply::Mode mode : {Reply::Mode::kRaw, Reply::Mode::kReset}) {
    tevrasim::Device broken;
    broken.script(std::string(tevrasim::kDocumentTarget), {rawReply(cutOff, mode)});
    Tevra client = NewTevra("127.0.0.1", broken.port(), false, kShortLimit);
    EXPECT_FALSE(client.QueryCurrent().ok());
    EXPECT_TRUE(client.Current.Sensors.Sensor.empty());
    EXPECT_FALSE(client.SensorByID(0).ok());
  }

  answerWith(rawReply("HTTP/1.1 200 OK\r\n\r\n" + document));
  ASSERT_TRUE(tevra.QueryCurrent().ok());
  answerWith(rawReply(cutOff));
  EXPECT_FALSE(tevra.QueryCurrent().ok());
  EXPECT_EQ(tevra.Current.Sensors.Sensor.size(), 2u);
  EXPECT_EQ(tevra.Current.Data.Record.size(), 1u);
}

TEST_F(HostileDeviceTest, DocumentThatFailsToDecodeKeepsWhatWasReadBeforeTheFault) {
  answerWith(rawReply(
      "HTTP/1.1 200 OK\r\n\r\n<root><sensors><sensor id=\"7\"/></sensors><port>x</port></root>"));
  EXPECT_FALSE(tevra.QueryCurrent().ok());
  ASSERT_TRUE(tevra.SensorByID(0).ok());
  EXPECT_EQ(tevra.SensorByID(0).value().ID, "7");
  EXPECT_FALSE(tevra.hasCurrentData());
}

}  // namespace
}  // namespace tevra
