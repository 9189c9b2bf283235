/*
 * Parses arguments by walking them left to right. Each argument that does not end option
 * processing goes to parseLong or parseGroup. These find the Option by long name or letter, then
 * hand it to apply, either directly (no value, or a value inline) or through takeValue, which uses
 * the next argument as the value. They share the loop's index by reference for this. apply records
 * the occurrence and either bumps a counter or flag or passes the value to applyValue, which
 * converts it by kind. Options live in a vector in definition order and are found by linear
 * search.
 */
#include "optparse/optparse.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "optparse/convert.h"

namespace optparse {
namespace {

// An empty argument, a non-option, "--" and a lone "-" end option processing.
bool endsOptions(std::string_view arg) {
  // The empty test comes first, so arg[0] is never read from an empty string.
  return arg.empty() || arg[0] != '-' || arg == "--" || arg == "-";
}

base::Error unknownOption(std::string_view written) {
  return base::Error{"unknown option: " + std::string(written)};
}

// How error texts name an option: as it was written, long or short.
std::string displayName(std::string_view longName, char letter, bool longForm) {
  // For long name "port" and letter 'P', this gives "--port" in long form and "-P" in short form.
  std::string name = longForm ? "--" : "-";
  if (longForm) return name.append(longName);
  return name + letter;
}

// The counter is never allowed to wrap around, however often it is given.
std::int64_t incremented(std::int64_t counter) {
  return counter == std::numeric_limits<std::int64_t>::max() ? counter : counter + 1;
}

}  // namespace

bool takesValue(Kind kind) {
  // Counters and flags therefore take a value only when it is written inline with "--name=value".
  return kind == Kind::kText || kind == Kind::kInteger;
}

void OptionSet::addText(std::string longName, char letter, std::string defaultValue,
                        std::string help, std::string paramName) {
  // The aggregate fills the fields in declaration order; the default is stored afterwards in the
  // kind's own field.
  Option option{std::move(longName), letter, Kind::kText, std::move(help), std::move(paramName)};
  option.text = std::move(defaultValue);
  add(std::move(option));
}

void OptionSet::addInteger(std::string longName, char letter, std::int64_t defaultValue,
                           std::string help, std::string paramName) {
  Option option{std::move(longName), letter, Kind::kInteger, std::move(help), std::move(paramName)};
  option.number = defaultValue;
  add(std::move(option));
}

void OptionSet::addCounter(std::string longName, char letter, std::string help,
                           std::string paramName) {
  // Counters start at 0 and flags at false, from the field defaults.
  add({std::move(longName), letter, Kind::kCounter, std::move(help), std::move(paramName)});
}

void OptionSet::addFlag(std::string longName, char letter, std::string help,
                        std::string paramName) {
  add({std::move(longName), letter, Kind::kFlag, std::move(help), std::move(paramName)});
}

void OptionSet::add(Option option) {
  // "-" and "=" cannot be told apart from the syntax itself inside a group.
  if (option.letter == '-' || option.letter == '=') {
    throw std::invalid_argument("option letter not allowed: " + std::string(1, option.letter));
  }
  // The duplicate check covers letters and long names across all kinds. Because the throw happens
  // before push_back, the set is left unchanged.
  if (option.longName.empty() || findLetter(option.letter) || findLong(option.longName)) {
    throw std::invalid_argument("option name empty or defined twice: " + option.longName);
  }
  if (option.paramName.empty()) option.paramName = "value";
  options_.push_back(std::move(option));
}

base::Status OptionSet::parse(std::span<const std::string> args) {
  // Example {"-P", "8080", "x"}: takeValue moves index to 1, this loop's ++index moves it to 2,
  // and "x" ends processing. Options applied before an error keep their new values.
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    if (endsOptions(arg)) break;
    base::Status status = arg.starts_with("--") ? parseLong(args, index) : parseGroup(args, index);
    if (!status.ok()) return status;
  }
  return {};
}

base::Status OptionSet::parseLong(std::span<const std::string> args, std::size_t& index) {
  // "--port=80" gives body "port=80" with equals at 4, so the name is "port" and the value is
  // "80". "--port=" passes an empty value, which an integer option refuses.
  const std::string_view body = std::string_view(args[index]).substr(2);
  const std::size_t equals = body.find('=');
  const std::string_view name = body.substr(0, equals);
  Option* option = findLong(name);
  // A one-character name that is no long name falls back to the letter.
  if (!option && name.size() == 1) option = findLetter(name[0]);
  // The error names only "--" and the name, leaving out any "=value".
  if (!option) return unknownOption("--" + std::string(name));
  // An inline value reaches applyValue for every kind, counters and flags included.
  if (equals != std::string_view::npos) return apply(*option, true, body.substr(equals + 1));
  // Without "=", a counter or flag never consumes the next argument.
  if (!takesValue(option->kind)) return apply(*option, true, std::nullopt);
  return takeValue(*option, true, args, index);
}

base::Status OptionSet::parseGroup(std::span<const std::string> args, std::size_t& index) {
  // "-vvH host" counts v twice and then gives H the next argument. "-Hhost" gives H the value
  // "host".
  const std::string_view group = std::string_view(args[index]).substr(1);
  for (std::size_t pos = 0; pos < group.size(); ++pos) {
    Option* option = findLetter(group[pos]);
    if (!option) {
      // Name the whole character, not a fragment of one, when it is UTF-8.
      const std::size_t length = std::max<std::size_t>(1, utf8Length(group.substr(pos)));
      std::string written = "-";
      // A "-" inside a group is reported as "-" alone. A malformed byte counts as length 1 through
      // the max.
      if (group[pos] != '-') written.append(group.substr(pos, length));
      return unknownOption(written);
    }
    if (!takesValue(option->kind)) {
      base::Status status = apply(*option, false, std::nullopt);
      if (!status.ok()) return status;
      continue;
    }
    // The rest of the group is the value; without a rest, the next argument.
    if (pos + 1 < group.size()) return apply(*option, false, group.substr(pos + 1));
    return takeValue(*option, false, args, index);
  }
  return {};
}

base::Status OptionSet::takeValue(Option& option, bool longForm, std::span<const std::string> args,
                                  std::size_t& index) {
  if (index + 1 >= args.size()) {
    return base::Error{"missing parameter for " +
                       displayName(option.longName, option.letter, longForm)};
  }
  // The next argument is taken even when it begins with "-", so "-H -v" sets the hostname to "-v".
  return apply(option, longForm, args[++index]);
}

base::Status OptionSet::apply(Option& option, bool longForm,
                              std::optional<std::string_view> value) {
  // The count and the form are updated before the value is checked, so an occurrence with a bad
  // value still makes isSet true.
  ++option.count;
  option.lastLong = longForm;
  if (!value) {
    // Only counters and flags arrive here without a value, because parseLong and parseGroup send
    // text and integer options through takeValue or an inline value.
    if (option.kind == Kind::kCounter) option.number = incremented(option.number);
    if (option.kind == Kind::kFlag) option.flag = true;
    return {};
  }
  return applyValue(option, *value);
}

base::Status OptionSet::applyValue(Option& option, std::string_view value) {
  if (option.kind == Kind::kText) {
    option.text = value;
    return {};
  }
  if (option.kind == Kind::kFlag) {
    const std::optional<bool> flag = parseBool(value);
    // The error names the option in the form recorded by apply just before this call.
    if (!flag) {
      return base::Error{"invalid value for bool " +
                         displayName(option.longName, option.letter, option.lastLong) + ": " +
                         quote(value)};
    }
    option.flag = *flag;
    return {};
  }
  // An empty counter value counts like a plain occurrence.
  if (option.kind == Kind::kCounter && value.empty()) {
    option.number = incremented(option.number);
    return {};
  }
  // This is reached for integers and for non-empty counter values. The number replaces the count,
  // so "--verbose=3 -v" leaves 4. A parse error does not name the option.
  base::Result<std::int64_t> number = parseInteger(value);
  if (!number.ok()) return number.error();
  option.number = number.value();
  return {};
}

bool OptionSet::isSet(char letter) const {
  // An unknown letter gives false here, whereas the value getters throw.
  const Option* found = findLetter(letter);
  return found && found->count > 0;
}

const std::string& OptionSet::text(char letter) const {
  // The kind is not checked, so asking for the text of an integer option returns that option's
  // unused empty text.
  return option(letter).text;
}
std::int64_t OptionSet::integer(char letter) const {
  return option(letter).number;
}
bool OptionSet::flag(char letter) const {
  return option(letter).flag;
}

const OptionSet::Option& OptionSet::option(char letter) const {
  const Option* found = findLetter(letter);
  // An unknown letter throws std::out_of_range.
  if (!found) throw std::out_of_range("no option with letter " + std::string(1, letter));
  return *found;
}

const OptionSet::Option* OptionSet::findLetter(char letter) const {
  for (const Option& option : options_) {
    // add keeps letters unique, so the first match is the only one.
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

OptionSet::Option* OptionSet::findLetter(char letter) {
  // The object is not const here, so writing through the returned pointer is well-defined.
  return const_cast<Option*>(std::as_const(*this).findLetter(letter));
}

OptionSet::Option* OptionSet::findLong(std::string_view name) {
  for (Option& option : options_) {
    // The comparison is exact and case-sensitive.
    if (option.longName == name) return &option;
  }
  return nullptr;
}

}  // namespace optparse
