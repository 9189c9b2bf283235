// A command-line option parser: a registry of options, the argument syntax
// and the usage screen.
//
// Options have a case-sensitive long name and letter and are one of four
// kinds: text and integer options take a value, counters count their
// occurrences, flags are booleans. Arguments are read as follows:
//   - an empty argument, one that does not begin with "-", "--" and "-" end
//     option processing; the rest is left unread;
//   - "--name" or "--name=value" is a long option; a one-character name that
//     is no long name stands for that letter, still in long form;
//   - "-abc" is a group of letters; a letter that takes a value takes the
//     rest of the group, or else the next argument, as its value.
// Integers accept a sign and decimal, "0x" hexadecimal or "0" octal digits;
// flags written with "=" accept the words 1/t/true/on and 0/f/false/off in
// any case (the empty value is true).
//
// The parser never prints and never ends the process: errors come back as
// texts for the caller to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace optparse {

enum class Kind { kText, kInteger, kCounter, kFlag };

// Returns true iff options of this kind take a value (text and integer).
bool takesValue(Kind kind);

class OptionSet {
 public:
  // Define an option. `help` may be empty; an empty `paramName` shows as
  // "value". Throws std::invalid_argument when the long name is empty, the
  // letter or the long name is already defined, or the letter is "-" or "="
  // (programming errors).
  void addText(std::string longName, char letter, std::string defaultValue, std::string help = {},
               std::string paramName = {});
  void addInteger(std::string longName, char letter, std::int64_t defaultValue,
                  std::string help = {}, std::string paramName = {});
  void addCounter(std::string longName, char letter, std::string help = {},
                  std::string paramName = {});
  void addFlag(std::string longName, char letter, std::string help = {},
               std::string paramName = {});

  // Reads `args`, the arguments after the program name, and stores each
  // occurrence in its option's value. Stops at the first malformed argument
  // and returns its error text, one of "unknown option: %s", "missing
  // parameter for %s", "not a valid number: %s", "value out of range: %s",
  // "invalid value for bool %s: %q".
  base::Status parse(std::span<const std::string> args);

  // Returns true iff the option with this letter occurred at least once
  // among the arguments read.
  bool isSet(char letter) const;

  // The current value of the option with this letter: its default until an
  // occurrence sets it. Each requires that such an option of a fitting kind
  // exists (text; integer or counter; flag).
  const std::string& text(char letter) const;
  std::int64_t integer(char letter) const;
  bool flag(char letter) const;

  // The usage screen, one line feed after each line: "Usage: <programName>"
  // with the option summary, then one line per option, in sorted order.
  std::string usage(std::string_view programName) const;

 private:
  struct Option {
    std::string longName;
    char letter;
    Kind kind;
    std::string help;
    std::string paramName;
    std::string text{};
    std::int64_t number = 0;
    bool flag = false;
    std::size_t count = 0;
    bool lastLong = false;  // decides how error texts name the option
  };

  void add(Option option);
  const Option* findLetter(char letter) const;
  Option* findLetter(char letter);
  Option* findLong(std::string_view name);
  base::Status parseLong(std::span<const std::string> args, std::size_t& index);
  base::Status parseGroup(std::span<const std::string> args, std::size_t& index);
  base::Status takeValue(Option& option, bool longForm, std::span<const std::string> args,
                         std::size_t& index);
  base::Status apply(Option& option, bool longForm, std::optional<std::string_view> value);
  base::Status applyValue(Option& option, std::string_view value);
  const Option& option(char letter) const;

  std::vector<Option> options_;
};

}  // namespace optparse
