// What a confined process may still read: given to the confinement as a
// whole and enforced by its file-system half.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

struct ReadOnly {
  std::vector<std::string> files;
  // Each with everything beneath it.
  std::vector<std::string> directories;
  // Each with everything beneath it and whatever its entries link to
  // (which costs a look at every entry).
  std::vector<std::string> linkedDirectories;
};

}  // namespace sandbox
