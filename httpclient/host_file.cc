#include "httpclient/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace httpclient::detail {
namespace {

const char kNotRegular[] = "not a regular file";

std::string tooLarge(std::size_t limit) {
  return "larger than " + std::to_string(limit) + " bytes";
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

base::Result<std::string> readHostFile(const std::string& path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return base::Error{std::strerror(errno)};
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return base::Error{std::strerror(errno)};
  if (!S_ISREG(status.st_mode)) return base::Error{kNotRegular};
  if (static_cast<std::size_t>(status.st_size) > limit) return base::Error{tooLarge(limit)};
  // Read to the end, not only to the size seen: the file may have grown
  // since, but never past the limit.
  std::string contents;
  contents.reserve(static_cast<std::size_t>(status.st_size));
  std::array<char, 16 * 1024> piece;
  for (;;) {
    const ssize_t got = read(file.get(), piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::Error{std::strerror(errno)};
    if (got == 0) return contents;
    contents.append(piece.data(), static_cast<std::size_t>(got));
    if (contents.size() > limit) return base::Error{tooLarge(limit)};
  }
}

base::Status checkHostFile(const std::string& path, std::size_t limit) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  if (!S_ISREG(status.st_mode)) return base::Error{path + ": " + kNotRegular};
  if (static_cast<std::size_t>(status.st_size) > limit) {
    return base::Error{path + ": " + tooLarge(limit)};
  }
  return {};
}

}  // namespace httpclient::detail
