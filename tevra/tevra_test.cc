#include "tevra/tevra.h"

#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/environment.h"
#include "tevrasim/device.h"

namespace tevra {
namespace {

using ::testing::HasSubstr;
using testserver::normalReply;
using testserver::Reply;
using tevrasim::Device;

constexpr std::string_view kDocumentTarget = tevrasim::kDocumentTarget;

// A document with `sensors` and, when given, a "data" element of `records`.
std::string document(const std::string& sensors, const std::string& records) {
  return "<root><hostname>h</hostname><sensors>" + sensors + "</sensors>" + records + "</root>";
}

std::string sensor(const std::string& id, const std::string& name) {
  return "<sensor id=\"" + id + "\" name=\"" + name + "\"/>";
}

std::string entry(const std::string& sensorid, const std::string& value) {
  return "<entry sensorid=\"" + sensorid + "\" value=\"" + value + "\"/>";
}

std::string records(std::initializer_list<std::string> entriesPerRecord) {
  std::string data = "<data>";
  for (const std::string& entries : entriesPerRecord) data += "<record>" + entries + "</record>";
  return data + "</data>";
}

Sensor withId(std::string id) {
  Sensor s;
  s.ID = std::move(id);
  return s;
}

class TevraTest : public ::testing::Test {
 protected:
  Tevra connect() { return NewTevra("127.0.0.1", device.port(), false); }

  Device device;
};

TEST_F(TevraTest, QueryCurrentAsksForTheDocumentAndDecodesIt) {
  Tevra tevra = connect();
  ASSERT_FALSE(tevra.hasCurrentData());
  ASSERT_TRUE(tevra.QueryCurrent(0).ok());
  EXPECT_TRUE(tevra.hasCurrentData());
  EXPECT_EQ(tevra.Current.Hostname, "lab1");
  EXPECT_EQ(tevra.Current.Sensors.Count, 2u);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kDocumentTarget);
  EXPECT_EQ(requests[0].field("Host"), "127.0.0.1:" + std::to_string(device.port()));
  EXPECT_EQ(requests[0].field("Cookie"), "");
}

TEST_F(TevraTest, HostsThatMakeNoUrlFailWithoutSending) {
  const std::int64_t port = device.port();
  for (const auto& [host, givenPort] : std::vector<std::pair<std::string, std::int64_t>>{
           {"127.0.0.1", -1}, {"127.0.0.1", 65536}, {"", port}}) {
    Tevra tevra = NewTevra(host, givenPort, false);
    EXPECT_FALSE(tevra.QueryCurrent(0).ok()) << host << " " << givenPort;
    EXPECT_FALSE(tevra.hasCurrentData());
  }
  EXPECT_TRUE(device.requests().empty());
}

// Each of these would reach the device at 127.0.0.1 if it went into the URL.
// (Which texts are hosts is hostForUrl's table; here, that every request
// is held to it.)
TEST_F(TevraTest, HostTextsThatAreNoHostFailWithoutSending) {
  const std::string port = std::to_string(device.port());
  for (const std::string& host :
       std::vector<std::string>{"127.1", "127.0.0.1:" + port + "/x?", "user@127.0.0.1:" + port}) {
    Tevra tevra = NewTevra(host, device.port(), false);
    base::Status fetched = tevra.QueryCurrent(0);
    EXPECT_EQ(fetched.message(), "not a host name or address: " + host);
    EXPECT_FALSE(tevra.Login("u", "p").ok()) << host;
  }
  EXPECT_TRUE(device.requests().empty());
}

TEST(TevraIpv6Test, AddressWithOrWithoutBracketsWorks) {
  auto device = testserver::startOnIpv6Loopback<tevrasim::Device>();
  if (!device) GTEST_SKIP() << "no IPv6 loopback here";
  for (const std::string host : {"[::1]", "::1"}) {
    Tevra tevra = NewTevra(host, device->port(), false);
    ASSERT_TRUE(tevra.QueryCurrent(0).ok()) << host;
    EXPECT_EQ(device->requests().back().field("Host"), "[::1]:" + std::to_string(device->port()));
  }
}

// Only a 2xx answer is read: an error page that decodes, such as a web
// server's copy of an old document, is no reading.
TEST_F(TevraTest, AnAnswerThatIsNot2xxFailsWhateverItsBody) {
  const struct {
    unsigned code;
    std::string body;
    std::string error;
  } cases[] = {
      {404, document(sensor("7", "X"), ""), "the answer was HTTP 404 Not Found"},
      {502, document(sensor("7", "X"), ""), "the answer was HTTP 502 Bad Gateway"},
      {503, "<html><body>Not found<br></body>", "the answer was HTTP 503 Service Unavailable"},
      {304, "", "the answer was HTTP 304 Not Modified"},
  };
  for (const auto& c : cases) {
    device.script(std::string(kDocumentTarget), {normalReply(c.code, c.body)});
    Tevra tevra = connect();
    EXPECT_FALSE(tevra.LastStatus().has_value());
    EXPECT_EQ(tevra.QueryCurrent(0).message(), c.error);
    EXPECT_FALSE(tevra.hasCurrentData()) << c.code;
    EXPECT_EQ(tevra.Current.Sensors.Count, 0u) << c.code;
    ASSERT_TRUE(tevra.LastStatus().has_value());
    EXPECT_EQ(tevra.LastStatus()->code, c.code);
  }

  device.script(std::string(kDocumentTarget), {normalReply(203, document(sensor("7", "X"), ""))});
  Tevra other = connect();
  ASSERT_TRUE(other.QueryCurrent(0).ok());
  EXPECT_EQ(other.SensorByID(0).value().ID, "7");
  EXPECT_EQ(other.LastStatus()->reason, "Non-Authoritative Information");

  // A fetch that gets no whole response has no status.
  device.script(std::string(kDocumentTarget), {testserver::rawReply("HTTP/1.1 200 OK\r\n")});
  EXPECT_FALSE(other.QueryCurrent(0).ok());
  EXPECT_FALSE(other.LastStatus().has_value());
}

// The request asks for no content coding. A body in one that does not
// decode is named for its coding; one labelled so that decodes is taken.
TEST_F(TevraTest, ABodyInACodingNotAskedForIsNamed) {
  const std::string gzipStart("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  for (const std::string coding : {"gzip", "br", "deflate, gzip"}) {
    device.script(std::string(kDocumentTarget),
                  {normalReply(200, gzipStart, {{"Content-Encoding", coding}})});
    Tevra tevra = connect();
    EXPECT_EQ(tevra.QueryCurrent(0).message(),
              "the device sent a " + coding + " body, which was not asked for");
  }
  for (const std::string coding : {"identity", "gzip"}) {
    device.script(std::string(kDocumentTarget), {normalReply(200, document(sensor("7", "X"), ""),
                                                             {{"Content-Encoding", coding}})});
    Tevra tevra = connect();
    EXPECT_TRUE(tevra.QueryCurrent(0).ok()) << coding;
  }
  device.script(std::string(kDocumentTarget),
                {normalReply(200, "<r></x>", {{"Content-Encoding", "identity"}})});
  Tevra tevra = connect();
  EXPECT_THAT(tevra.QueryCurrent(0).message(), HasSubstr("mismatched tag"));
}

// Web servers in front of devices answer 308 for moved pages and for
// HTTP-to-HTTPS; every current client follows it as 307 for a GET.
TEST_F(TevraTest, TheDocumentIsFollowedThroughA308) {
  device.script(std::string(kDocumentTarget), {testserver::redirectReply(308, "/moved.xml")});
  device.script("/moved.xml", {normalReply(200, document(sensor("7", "X"), ""))});
  Tevra tevra = connect();
  ASSERT_TRUE(tevra.QueryCurrent(0).ok());
  EXPECT_EQ(tevra.SensorByID(0).value().ID, "7");
  EXPECT_EQ(tevra.LastStatus()->code, 200u);
}

// The second document's sensors are counted on: a position past the first
// one's list selects among them; the first record read stays the first.
// (Its readings are all kept only because they come before the sensor list:
// after a list that ended short of the position, only what the query for a
// sensor not found needs is kept.)
TEST_F(TevraTest, ASecondQueryAddsToWhatIsHeld) {
  device.script(std::string(kDocumentTarget),
                {normalReply(200, "<root>" + records({entry("c", "1")}) + "<sensors>" +
                                      sensor("a", "A") + sensor("b", "B") + "</sensors></root>"),
                 normalReply(200, document(sensor("c", "C") + sensor("d", "D"),
                                           records({entry("c", "2")})))});
  Tevra tevra = connect();
  ASSERT_TRUE(tevra.QueryCurrent(2).ok());
  EXPECT_FALSE(tevra.SensorByID(2).ok());
  ASSERT_TRUE(tevra.QueryCurrent(2).ok());
  EXPECT_EQ(tevra.Current.Sensors.Count, 4u);
  const Sensor kept = tevra.SensorByID(2).value();
  EXPECT_EQ(kept.Name, "C");
  EXPECT_EQ(tevra.CurrentValue(kept).valueOr(0), 1.0);
}

TEST_F(TevraTest, FailedDecodeKeepsTheFlagButNotTheDocumentsStart) {
  device.setDocument(document(sensor("0", "A") + sensor("1", "B"), "<data><record>"));
  Tevra tevra = connect();
  EXPECT_FALSE(tevra.QueryCurrent(0).ok());
  EXPECT_FALSE(tevra.hasCurrentData());
  // The sensors decoded before the failure stay and can be looked up.
  EXPECT_EQ(tevra.SensorByID(0).value().Name, "A");
  EXPECT_EQ(tevra.Current.Sensors.Count, 2u);
}

TEST_F(TevraTest, LoginSendsTheFormAndItsCookieGoesToEveryPort) {
  device.acceptLogin("admin user", "p&ss w0rd~", "session=abc; Path=/");
  device.script("/", {normalReply(200, "welcome")});
  Tevra tevra = connect();
  base::Status status = tevra.Login("admin user", "p&ss w0rd~");
  ASSERT_TRUE(status.ok()) << status.message();
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);  // the POST and the GET that its 302 leads to
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/login.cgi");
  EXPECT_EQ(requests[0].body, "login_pass=p%26ss+w0rd~&login_user=admin+user");
  EXPECT_EQ(requests[0].field("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].field("Cookie"), "session=abc");

  Device secondPort;
  Tevra samePortless = std::move(tevra);
  samePortless.Port = secondPort.port();
  ASSERT_TRUE(samePortless.QueryCurrent(0).ok());
  EXPECT_EQ(secondPort.requests().at(0).field("Cookie"), "session=abc");
}

TEST_F(TevraTest, LoginEscapesEveryOtherByte) {
  device.script("/login.cgi", {normalReply(200, "")});
  Tevra tevra = connect();
  ASSERT_TRUE(tevra.Login("a-b_c.d", "\xC3\xA4/=+%").ok());
  EXPECT_EQ(device.requests().at(0).body, "login_pass=%C3%A4%2F%3D%2B%25&login_user=a-b_c.d");
}

TEST_F(TevraTest, RefusedLoginIsAnError) {
  device.acceptLogin("admin", "secret", "session=abc");
  Tevra tevra = connect();
  base::Status status = tevra.Login("admin", "wrong");
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("403"));
}

TEST_F(TevraTest, LoginToNoDeviceFails) {
  Tevra tevra = NewTevra("127.0.0.1", -1, false);
  EXPECT_FALSE(tevra.Login("a", "b").ok());
}

TEST_F(TevraTest, SensorByIdCountsPositions) {
  device.setDocument(document(sensor("a", "A") + sensor("b", "B") + sensor("c", "C"), ""));
  Tevra tevra = connect();
  for (std::int64_t id : {0, 1, 2}) {
    auto missing = tevra.SensorByID(id);  // nothing held yet
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "Can not find Sensor with ID " + std::to_string(id));
  }
  ASSERT_TRUE(tevra.QueryCurrent(0).ok());
  EXPECT_EQ(tevra.SensorByID(0).value().Name, "A");
  // Only the sensor at the queried position is kept.
  EXPECT_EQ(tevra.SensorByID(2).message(), "the sensor at position 2 was not kept");
  Tevra third = connect();
  ASSERT_TRUE(third.QueryCurrent(2).ok());
  EXPECT_EQ(third.SensorByID(2).value().ID, "c");
  for (std::int64_t id : std::vector<std::int64_t>{3, -1, INT64_MIN}) {
    auto missing = tevra.SensorByID(id);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "Can not find Sensor with ID " + std::to_string(id));
    EXPECT_EQ(missing.valueOr(Sensor{}).Name, "");
  }
}

TEST_F(TevraTest, CurrentValueTakesTheLastMatchOfTheFirstRecord) {
  device.setDocument(
      document(sensor("0", "T"), records({entry("0", "1.5") + entry("1", "9") + entry("0", "2.5"),
                                          entry("0", "7") + entry("5", "8")})));
  Tevra tevra = connect();
  auto value = tevra.CurrentValue(withId("0"));
  ASSERT_TRUE(value.ok()) << value.message();
  EXPECT_EQ(value.value(), 2.5);
  EXPECT_EQ(device.requests().size(), 1u);  // fetched once, by itself
  // A reading only in the second record is no current reading.
  device.setDocument(document(sensor("5", "F"), records({entry("0", "7"), entry("5", "8")})));
  Tevra second = connect();
  EXPECT_EQ(second.CurrentValue(withId("5")).message(),
            "the first record holds no entry for sensor id \"5\"");
}

// The last matching entry counts, also when its value is not a number: a
// device whose probe came loose must not be read as an earlier value or 0.
TEST_F(TevraTest, CurrentValueFailsWithWhatIsMissing) {
  struct Case {
    std::string entries;  // of the first record
    std::string message;  // of the value query for sensor id "0"
  };
  const Case cases[] = {
      {entry("0", "1.5") + entry("0", "n/a"),
       "the value \"n/a\" of the first record's entry for sensor id \"0\" is not a number"},
      {entry("0", ""),
       "the value \"\" of the first record's entry for sensor id \"0\" is not a number"},
      {"<entry sensorid=\"0\"/>",
       "the value of the first record's entry for sensor id \"0\" is not a number"},
      {entry("1", "1.5"), "the first record holds no entry for sensor id \"0\""},
  };
  for (const Case& c : cases) {
    device.setDocument(document(sensor("0", "T"), records({c.entries})));
    Tevra tevra = connect();
    auto value = tevra.CurrentValue(withId("0"));
    ASSERT_FALSE(value.ok()) << c.entries;
    EXPECT_EQ(value.message(), c.message) << c.entries;
  }
  device.setDocument(document(sensor("0", "T"), records({entry("0", "n/a") + entry("0", "-2")})));
  Tevra tevra = connect();
  EXPECT_EQ(tevra.CurrentValue(withId("0")).valueOr(0), -2.0);
}

TEST_F(TevraTest, CurrentValueOfTheEmptySensorMatchesEntriesWithoutSensorid) {
  device.setDocument(document("", records({entry("0", "1") + "<entry value=\"4\"/>"})));
  Tevra tevra = connect();
  auto value = tevra.CurrentValue(Sensor{});
  ASSERT_TRUE(value.ok()) << value.message();
  EXPECT_EQ(value.value(), 4.0);
}

TEST_F(TevraTest, CurrentValueWithoutDataRecordIsAnError) {
  device.setDocument(document(sensor("0", "T"), ""));
  Tevra tevra = connect();
  ASSERT_TRUE(tevra.QueryCurrent(0).ok());
  auto value = tevra.CurrentValue(tevra.SensorByID(0).value());
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.message(), "the document holds no data record");
}

TEST_F(TevraTest, CurrentValueReportsAFailedFetch) {
  device.setDocument("not xml");
  Tevra tevra = connect();
  const base::Status fetched = tevra.QueryCurrent(0);
  ASSERT_FALSE(fetched.ok());
  auto value = tevra.CurrentValue(withId("0"));
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.message(), fetched.message());  // the second fetch's own error
  EXPECT_EQ(device.requests().size(), 2u);        // asked once more
}

TEST_F(TevraTest, CurrentURLIsTheAddressOfTheDocument) {
  EXPECT_EQ(connect().CurrentURL().value(),
            "http://127.0.0.1:" + std::to_string(device.port()) + std::string(kDocumentTarget));
}

TEST_F(TevraTest, AnUnansweredDeviceEndsWithinTheLimit) {
  device.script(std::string(kDocumentTarget), {testserver::silentReply()});
  Tevra tevra = NewTevra("127.0.0.1", device.port(), false, std::chrono::milliseconds(200));
  base::Status status = tevra.QueryCurrent(0);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("time limit exceeded"));
}

TEST_F(TevraTest, TlsFetchesOverVerifiedHttps) {
  testserver::TestAuthority authority;
  testserver::Options options;
  options.tls = authority.issue("127.0.0.1");
  Device secure(options);
  testsupport::TempFile trusted(authority.certificatePem());
  testsupport::ScopedEnv trust("SSL_CERT_FILE", trusted.path());

  Tevra tevra = NewTevra("127.0.0.1", secure.port(), true);
  base::Status status = tevra.QueryCurrent(0);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(secure.requests().at(0).target, kDocumentTarget);
}

}  // namespace
}  // namespace tevra
