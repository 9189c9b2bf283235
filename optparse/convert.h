// Conversions of option values and of values shown in error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace optparse {

// Reads an optional "+" or "-" and then digits: hexadecimal after "0x" or
// "0X", octal after a leading "0", decimal otherwise. Fails with "not a valid
// number: <text>" for anything else (the empty text included) and with
// "value out of range: <text>" outside the signed 64-bit range.
base::Result<std::int64_t> parseInteger(std::string_view text);

// Returns true for "", "1", "t", "true", "on", false for "0", "f", "false",
// "off" (any letter case), and nothing for any other text.
std::optional<bool> parseBool(std::string_view text);

// Returns `text` in double quotes, with backslash escapes for quotes,
// backslashes, control and other unprintable characters and bytes that are
// not UTF-8; printable UTF-8 characters stay as they are.
std::string quote(std::string_view text);

// The length of the UTF-8 character at the start of `text`, or 0 when
// `text` is empty or does not begin with a well-formed one.
std::size_t utf8Length(std::string_view text);

}  // namespace optparse
