// tevra-sim: the simulated device as a program, for the demo, the benchmarks,
// tests of the installed plugin and manual tries. Prints the port it listens
// on, then serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tevrasim/device.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tevra-sim [--address A] [--port N] [--document FILE] [--value TEXT]\n"
    "                 [--tls-authority FILE] [--redirect URL]\n";

struct Settings {
  testserver::Options options;
  std::string document = tevrasim::sampleDocument();
  std::string authorityFile;  // set: serve HTTPS, the authority's certificate written here
  std::string redirectUrl;    // set: the document is answered 302 to this URL
};

base::Result<std::string> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) return base::Error{"can not read " + path};
  return text.str();
}

base::Result<unsigned short> parsePort(const std::string& text) {
  char* end = nullptr;
  unsigned long port = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || text[0] == '-' || port > 65535) {
    return base::Error{"not a port number: " + text};
  }
  return static_cast<unsigned short>(port);
}

// Applies `option` with its `value` to `settings`.
base::Status apply(std::string_view option, const std::string& value, Settings& settings) {
  if (option == "--address") {
    settings.options.address = value;
  } else if (option == "--port") {
    auto port = parsePort(value);
    if (!port.ok()) return port.error();
    settings.options.port = port.value();
  } else if (option == "--document") {
    auto document = readFile(value);
    if (!document.ok()) return document.error();
    settings.document = std::move(document).value();
  } else if (option == "--value") {
    settings.document = tevrasim::sampleDocument(value);
  } else if (option == "--tls-authority") {
    settings.authorityFile = value;
  } else if (option == "--redirect") {
    settings.redirectUrl = value;
  } else {
    return base::Error{"unknown option: " + std::string(option)};
  }
  return {};
}

base::Result<Settings> parseArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 == argc) return base::Error{"missing value after " + std::string(argv[i])};
    base::Status applied = apply(argv[i], argv[i + 1], settings);
    if (!applied.ok()) return applied.error();
  }
  return settings;
}

// With an authority file asked for: makes a fresh test authority, writes its
// certificate there and gives `settings` a server certificate it issued for
// the listening address, so that the device serves HTTPS.
base::Status prepareTls(Settings& settings) {
  if (settings.authorityFile.empty()) return {};
  testserver::TestAuthority authority;
  std::ofstream out(settings.authorityFile, std::ios::binary | std::ios::trunc);
  out << authority.certificatePem();
  out.close();
  if (!out) return base::Error{"can not write " + settings.authorityFile};
  settings.options.tls = authority.issue(settings.options.address);
  return {};
}

// Blocks SIGINT and SIGTERM in this thread and in every thread started after
// it, so that the server's thread never takes them and sigwait receives them.
sigset_t blockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parseArguments(argc, argv);
  if (!parsed.ok()) {
    std::cerr << "tevra-sim: " << parsed.message() << '\n' << kUsage;
    return 2;
  }
  Settings& settings = parsed.value();
  sigset_t stopSignals = blockStopSignals();
  try {
    base::Status tls = prepareTls(settings);
    if (!tls.ok()) throw std::runtime_error(tls.message());
    tevrasim::Device device(settings.options);
    device.setDocument(settings.document);
    if (!settings.redirectUrl.empty()) {
      device.script(std::string(tevrasim::kDocumentTarget),
                    {testserver::redirectReply(302, settings.redirectUrl)});
    }
    std::cout << device.port() << '\n' << std::flush;
    int received = 0;
    sigwait(&stopSignals, &received);
  } catch (const std::exception& error) {
    std::cerr << "tevra-sim: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
