// Feeds arbitrary argument lists to the option parser: arguments are the
// input split at NUL bytes, as a process would receive them.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "optparse/convert.h"
#include "optparse/optparse.h"

namespace {

std::vector<std::string> splitArguments(std::string_view input) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\0', start)) != std::string_view::npos;
       start = end + 1) {
    args.emplace_back(input.substr(start, end - start));
  }
  args.emplace_back(input.substr(start));
  return args;
}

optparse::OptionSet options() {
  optparse::OptionSet set;
  set.addText("hostname", 'H', "", "Hostname");
  set.addInteger("port", 'P', 80, "HTTP Port");
  set.addCounter("verbose", 'v', "1", "Verbosity level");
  set.addFlag("help", 'h', "Print help screen");
  set.addText("critical", 'c', "Critical threshold");
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = splitArguments(input);
  optparse::OptionSet set = options();
  const base::Status status = set.parse(args);
  // Every error names what went wrong; a quoted text always closes its quote.
  if (!status.ok() && status.message().empty()) throw std::logic_error("error without text");
  const std::string quoted = optparse::quote(input);
  if (quoted.size() < 2 || quoted.back() != '"') throw std::logic_error("quote not closed");
  (void)set.usage(args.front());
  return 0;
}
