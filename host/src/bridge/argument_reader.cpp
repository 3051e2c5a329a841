/*
 * Reads one argument at a time out of a call's JSON and words the refusal when that fails. Each
 * kind's read finds its member, checks type and range, and returns the value or an ArgumentFault,
 * which command_refusal or service_refusal later turns into text. A fault borrows both the key and
 * the offending JSON value, so the call's arguments must stay alive and unchanged until the text
 * is written. The two readers at the end work on what is attached to the call instead and return
 * finished refusal texts.
 */
#include "bridge/argument_reader.h"

#include <limits>

namespace tillora::bridge {
namespace {

using nlohmann::json;
using Kind = ArgumentFault::Kind;

// The member under `key`, or null when the call has none.
const json* member(const json& args, std::string_view key) {
  // Arguments that are not an object have no members, so a required kind reports its key as
  // missing.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  // The pointer leads into args itself; nothing is copied.
  return it == args.end() ? nullptr : &*it;
}

// For wrong_type and wrong_value, found must not be null, because command_refusal dereferences it.
std::unexpected<ArgumentFault> fault(Kind kind, std::string_view key, Expectation expected, const json* found) {
  return std::unexpected(ArgumentFault{kind, key, expected, found});
}

std::unexpected<ArgumentFault> missing(std::string_view key, Expectation expected) {
  return fault(Kind::missing, key, expected, nullptr);
}

// Shared by the optional kinds that treat an explicit null like a member left out. Required kinds
// do not use it: Text refuses null as a wrong type, and AnyJson accepts it as a value.
bool absent_or_null(const json* value) { return !value || value->is_null(); }

// One element of a byte list: an integer from 0 to 255.
KindRead<std::uint8_t> byte_element(std::string_view key, const json& value) {
  // The JSON parser stores non-negative integers as unsigned and negative ones as signed, so a
  // parsed 300 is refused here and a parsed -1 below. A value built in code from a plain int is
  // signed even when positive, which is why the second branch also accepts 0 to 255.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= 255) return static_cast<std::uint8_t>(value.get<std::uint64_t>());
    return fault(Kind::wrong_value, key, Expectation::byte, &value);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= 255) return static_cast<std::uint8_t>(n);
    return fault(Kind::wrong_value, key, Expectation::byte, &value);
  }
  // Fractions such as 2.0 end here as a wrong type, while 256 is a wrong value; the command form
  // words the two differently.
  return fault(Kind::wrong_type, key, Expectation::byte, &value);
}

// The words of each form for what was expected.
std::string_view command_words(Expectation expected) {
  switch (expected) {
    case Expectation::text: return "a string";
    case Expectation::sequence: return "a sequence";
    case Expectation::byte: return "u8";
    case Expectation::u32: return "u32";
    case Expectation::i32: return "i32";
    case Expectation::boolean: return "a boolean";
    case Expectation::text_or_bytes: return "a string or a sequence";
    case Expectation::text_object: return "a map";
    case Expectation::any: break;
  }
  return "any value";
}

std::string_view service_words(Expectation expected) {
  switch (expected) {
    case Expectation::text: return "a string";
    // A wrong element is reported as a wrong list.
    case Expectation::sequence:
    case Expectation::byte: return "a list of bytes (0 to 255)";
    case Expectation::u32: return "an unsigned 32-bit integer";
    case Expectation::i32: return "a 32-bit integer";
    case Expectation::boolean: return "a boolean";
    case Expectation::text_or_bytes: return "a string or a list of bytes";
    case Expectation::text_object: return "an object of texts";
    case Expectation::any: break;
  }
  return "any value";
}

}  // namespace

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // dump adds the quotes and escapes. With its default handler it would throw on invalid
      // UTF-8; replace puts U+FFFD there, so a refusal can still be written.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

KindRead<std::string> Text::read(const json& args) const {
  const json* value = member(args, key);
  if (!value) return missing(key, Expectation::text);
  if (!value->is_string()) return fault(Kind::wrong_type, key, Expectation::text, value);
  return value->get<std::string>();
}

KindRead<std::optional<std::string>> OptionalText::read(const json& args) const {
  const json* value = member(args, key);
  if (absent_or_null(value)) return std::optional<std::string>{};
  if (!value->is_string()) return fault(Kind::wrong_type, key, Expectation::text, value);
  return value->get<std::string>();
}

KindRead<json> AnyJson::read(const json& args) const {
  const json* value = member(args, key);
  // Only absence is refused; a member that is present but null is returned as null.
  if (!value) return missing(key, Expectation::any);
  return *value;
}

KindRead<json> OptionalJson::read(const json& args) const {
  const json* value = member(args, key);
  // This read has no failing path; the expected result just gives it the same shape as the other
  // kinds.
  return value ? *value : json();
}

KindRead<std::vector<std::uint8_t>> ByteList::read(const json& args) const {
  const json* value = member(args, key);
  if (!value) return missing(key, Expectation::sequence);
  if (!value->is_array()) return fault(Kind::wrong_type, key, Expectation::sequence, value);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const json& element : *value) {
    auto byte = byte_element(key, element);
    // The first bad element ends the read. The fault carries the list's key but the element's
    // value, so [1, 300] gives a command "invalid value: integer `300`, expected u8".
    if (!byte) return std::unexpected(byte.error());
    bytes.push_back(*byte);
  }
  return bytes;
}

KindRead<std::string> TextOrBytes::read(const json& args) const {
  const json* value = member(args, key);
  if (!value) return missing(key, Expectation::text_or_bytes);
  if (value->is_string()) return value->get<std::string>();
  // The list is read by ByteList, but its fault is replaced by one about the whole member, so the
  // refusal names both accepted forms instead of one element. [72, 105] reads as "Hi"; the bytes
  // are not checked for being valid UTF-8.
  auto bytes = ByteList{key}.read(args);
  if (!bytes) return fault(Kind::wrong_type, key, Expectation::text_or_bytes, value);
  return std::string(bytes->begin(), bytes->end());
}

KindRead<std::uint32_t> U32::read(const json& args) const {
  const json* value = member(args, key);
  if (!value) return missing(key, Expectation::u32);
  // The type test has to come first, since get throws on a value that is not a number. 4294967295
  // passes; 4294967296 and -1 are refused, both as a wrong type.
  if (!value->is_number_unsigned() || value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return fault(Kind::wrong_type, key, Expectation::u32, value);
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

KindRead<std::int32_t> I32::read(const json& args) const {
  const json* value = member(args, key);
  if (absent_or_null(value)) return fallback;
  // Unsigned numbers are checked as such: read as signed, a huge one would wrap.
  const bool fits = value->is_number_unsigned()
                        ? value->get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max()
                        : value->is_number_integer() &&
                              value->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                              value->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
  // Out of range counts as a wrong type here, unlike in a byte list: -2147483648 is accepted,
  // 2147483648 is refused.
  if (!fits) return fault(Kind::wrong_type, key, Expectation::i32, value);
  return static_cast<std::int32_t>(value->get<std::int64_t>());
}

KindRead<bool> Flag::read(const json& args) const {
  const json* value = member(args, key);
  if (absent_or_null(value)) return fallback;
  if (!value->is_boolean()) return fault(Kind::wrong_type, key, Expectation::boolean, value);
  return value->get<bool>();
}

KindRead<std::vector<std::pair<std::string, std::string>>> TextMap::read(const json& args) const {
  const json* value = member(args, key);
  std::vector<std::pair<std::string, std::string>> entries;
  if (absent_or_null(value)) return entries;
  if (!value->is_object()) return fault(Kind::wrong_type, key, Expectation::text_object, value);
  for (const auto& [name, text] : value->items()) {
    // One member that is not a text refuses the whole map; entries gathered so far are dropped.
    if (!text.is_string()) return fault(Kind::wrong_type, key, Expectation::text_object, value);
    entries.emplace_back(name, text.get<std::string>());
  }
  return entries;
}

// For example, read_file called with filePath 5 gives "invalid args `filePath` for command
// `read_file`: invalid type: integer `5`, expected a string".
std::string command_refusal(const CommandCall& call, const ArgumentFault& fault) {
  std::string text = "invalid args `" + std::string(fault.key) + "` for command `" + call.cmd + "`: ";
  switch (fault.kind) {
    // Must return before the last line, because a missing argument has no found value to describe.
    case Kind::missing: return text + "command " + call.cmd + " missing required key " + std::string(fault.key);
    case Kind::wrong_type: text += "invalid type: "; break;
    case Kind::wrong_value: text += "invalid value: "; break;
  }
  return text + describe_found(*fault.found) + ", expected " + std::string(command_words(fault.expected));
}

std::string service_refusal(std::string_view service, const ArgumentFault& fault) {
  std::string text = "invalid args `" + std::string(fault.key) + "` for " + std::string(service) + ": ";
  // A list the page left out is refused as not being a list, as the services always told it.
  const bool list = fault.expected == Expectation::sequence || fault.expected == Expectation::text_or_bytes;
  // Other kinds name the missing key; a list falls through to the "expected ..." wording below.
  // The value found is not mentioned in either case.
  if (fault.kind == Kind::missing && !list) return text + "missing required key " + std::string(fault.key);
  return text + "expected " + std::string(service_words(fault.expected));
}

ArgumentRead<AppHandle*> read_app_handle(const CommandCall& call) {
  // The shell hands every call its application; a call without one cannot reach any window.
  if (!call.app) return std::unexpected("application handle unavailable for command `" + call.cmd + "`");
  // The pointer is borrowed: it is good while the call, or another owner, holds the application.
  return call.app.get();
}

ArgumentRead<std::shared_ptr<void>> read_shared_state(const CommandCall& call, std::string_view key,
                                                      std::string_view record_type) {
  std::shared_ptr<void> record;
  // has is not enough by itself: the base class's find returns null, and a null record is refused
  // just like an unregistered one.
  if (call.state && call.state->has(std::string(record_type))) record = call.state->find(std::string(record_type));
  if (record) return record;
  return std::unexpected("state not managed for field `" + std::string(key) + "` on command `" + call.cmd +
                         "`. You must call `.manage()` before using this command");
}

}  // namespace tillora::bridge
