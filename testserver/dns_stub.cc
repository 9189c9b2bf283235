// The server behind DnsStub: one thread runs an io_context that reads
// datagrams and answers each at once. Questions it cannot read are dropped.
#include "testserver/dns_stub.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/beast/core/string.hpp>

namespace testserver {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;

// The fixed header is 12 bytes, so the question's name always starts at this offset; the name
// pointer in answer depends on that.
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAaaa = 28;
constexpr std::uint8_t kNoError = 0;
constexpr std::uint8_t kNameError = 3;

struct Question {
  std::string name;
  std::uint16_t type = 0;
  std::size_t end = 0;  // where the question section ends in the message
};

// Big-endian, as on the wire; the caller must make sure `at + 1` is inside the message.
std::uint16_t read16(const Bytes& message, std::size_t at) {
  return static_cast<std::uint16_t>(message[at] << 8 | message[at + 1]);
}

void append16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// The first question of a query with exactly one, its name in plain labels.
std::optional<Question> readQuestion(const Bytes& message) {
  // Offset 4 holds the question count, so a query with zero or several questions is dropped.
  if (message.size() < kHeaderSize || read16(message, 4) != 1) return std::nullopt;
  Question question;
  std::size_t at = kHeaderSize;
  while (at < message.size() && message[at] != 0) {
    const std::size_t length = message[at];
    // A length above 63 is refused, which also rules out compressed names; `>=` demands at least
    // one byte after the label for the terminating zero or the next label.
    if (length > 63 || at + 1 + length >= message.size()) return std::nullopt;
    if (!question.name.empty()) question.name += '.';
    question.name.append(message.begin() + at + 1, message.begin() + at + 1 + length);
    at += 1 + length;
  }
  // For "a.test" the labels 1 'a' 4 't' 'e' 's' 't' take offsets 12 to 18 and the zero sits at 19,
  // so `at` is 19, the type is read at 20 and `end` is 24, just after the class, which is never
  // checked.
  if (at + 5 > message.size()) return std::nullopt;
  question.type = read16(message, at + 1);
  question.end = at + 5;
  return question;
}

// The records of `host` of the asked type, as raw addresses.
std::vector<Bytes> recordsOf(const DnsHost& host, std::uint16_t type) {
  std::vector<Bytes> records;
  // For any type but A this walks the IPv6 list, and neither branch matches unless the type is
  // AAAA, so a known name asked for another type gets NOERROR with no records.
  for (const std::string& text : type == kTypeA ? host.ipv4 : host.ipv6) {
    const asio::ip::address address = asio::ip::make_address(text);
    if (type == kTypeA && address.is_v4()) {
      const auto bytes = address.to_v4().to_bytes();
      records.emplace_back(bytes.begin(), bytes.end());
    } else if (type == kTypeAaaa && address.is_v6()) {
      const auto bytes = address.to_v6().to_bytes();
      records.emplace_back(bytes.begin(), bytes.end());
    }
  }
  return records;
}

// The answer to `query`: its header and question, then `records` under the
// question's name (by a pointer to it), or no record and `rcode`.
Bytes answer(const Bytes& query, const Question& question, std::uint8_t rcode,
             const std::vector<Bytes>& records) {
  Bytes out(query.begin(), query.begin() + 2);                         // the query's id
  // 0x80 sets the response bit; of the query's third byte only its lowest bit (recursion desired)
  // is kept, so the opcode and other flags are cleared.
  out.push_back(static_cast<std::uint8_t>(0x80 | (query[2] & 0x01)));  // response, RD kept
  // The low four bits carry the response code, 0 or 3 here.
  out.push_back(static_cast<std::uint8_t>(0x80 | rcode));              // recursion available
  // Counts follow: one question, one answer per record, and no authority or additional records.
  append16(out, 1);
  append16(out, records.size());
  append16(out, 0);
  append16(out, 0);
  out.insert(out.end(), query.begin() + kHeaderSize, query.begin() + question.end);
  for (const Bytes& record : records) {
    // 0xC000 | 12 gives 0xC00C, a name pointer to offset 12, where the copied question's name
    // begins.
    append16(out, 0xC000 | kHeaderSize);
    append16(out, question.type);
    append16(out, 1);  // class IN
    // The time to live is 32 bits, written as its high half 0 and low half 60, so 60 seconds.
    append16(out, 0);
    append16(out, 60);  // time to live
    append16(out, record.size());
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

}  // namespace

class DnsStub::Impl {
 public:
  Impl(std::vector<DnsHost> hosts, Mode mode) : hosts_(std::move(hosts)), mode_(mode) {
    socket_.open(udp::v4());
    socket_.bind(udp::endpoint(asio::ip::address_v4::loopback(), 0));
    port_ = socket_.local_endpoint().port();
    // The receive is queued before the thread starts, so io_.run() has work and does not return at
    // once.
    receive();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Impl() {
    io_.stop();
    thread_.join();
  }

  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<std::string> questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
  }

 private:
  void receive() {
    // reply() leaves buffer_ shrunk to the last datagram's size, so it is grown back before every
    // receive.
    buffer_.resize(4096);
    socket_.async_receive_from(asio::buffer(buffer_), sender_, [this](auto error, auto size) {
      // Aborted means io_ was stopped or the socket closed; other errors re-arm the receive like a
      // success.
      if (error == asio::error::operation_aborted) return;
      if (!error) {
        buffer_.resize(size);
        reply();
      }
      receive();
    });
  }

  void reply() {
    const auto question = readQuestion(buffer_);
    if (!question) return;
    {
      // Only questions_ is shared with the test's thread; buffer_, sender_ and the socket are
      // touched on the io thread alone.
      std::lock_guard lock(mutex_);
      questions_.push_back(question->name);
    }
    if (mode_ == Mode::kSilent) return;
    const DnsHost* host = find(question->name);
    const Bytes out = host == nullptr
                          ? answer(buffer_, *question, kNameError, {})
                          : answer(buffer_, *question, kNoError, recordsOf(*host, question->type));
    boost::system::error_code ignored;
    // A send that fails is ignored; the client sees no answer.
    socket_.send_to(asio::buffer(out), sender_, 0, ignored);
  }

  const DnsHost* find(const std::string& name) const {
    for (const DnsHost& host : hosts_) {
      if (boost::beast::iequals(host.name, name)) return &host;
    }
    return nullptr;
  }

  const std::vector<DnsHost> hosts_;
  const Mode mode_;
  mutable std::mutex mutex_;
  std::vector<std::string> questions_;
  asio::io_context io_;
  udp::socket socket_{io_};
  unsigned short port_ = 0;
  udp::endpoint sender_;
  Bytes buffer_;
  std::thread thread_;
};

DnsStub::DnsStub(std::vector<DnsHost> hosts, Mode mode)
    : impl_(std::make_unique<Impl>(std::move(hosts), mode)) {}
DnsStub::~DnsStub() = default;

std::string DnsStub::server() const {
  return impl_->server();
}

std::vector<std::string> DnsStub::questions() const {
  return impl_->questions();
}

}  // namespace testserver
