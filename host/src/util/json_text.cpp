/*
 * Measures, repairs, parses and excerpts JSON text. Parsing checks the size, then the nesting with
 * a flat scan, and only then lets the library build a value. Surrogate repair works on the raw
 * text and parsing does not call it, so it has to run first where lone surrogates may occur.
 * Excerpts walk a built value with a stack of their own and stop once enough text exists; their
 * limits count bytes.
 */
#include "util/json_text.h"

#include <optional>
#include <vector>

namespace tillora::util {
namespace {

using nlohmann::json;

constexpr std::string_view kCut = "...";

// Each digit shifts into the low four bits: "00e9" gives 14 * 16 + 9 = 233. Fewer than four
// characters left, or one that is no hex digit, gives nothing.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

// The escape "\uXXXX" at `at`, if there is one.
std::optional<unsigned> unicode_escape(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  return hex4(text, at + 2);
}

// Steps back over continuation bytes (10xxxxxx) to the start of a character: in "aé" (61 C3 A9) a
// cut at 2 moves to 1.
std::size_t utf8_cut(std::string_view text, std::size_t at) {
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

std::string scalar_text(const json& value, std::size_t max_chars) {
  if (value.is_string()) {
    // Only what can be shown is written: a long string is cut before it is escaped.
    const auto& text = value.get_ref<const std::string&>();
    const std::string head(text.substr(0, utf8_cut(text, std::min(text.size(), max_chars + 1))));
    // With the replace handler, bytes that are not UTF-8 are written as U+FFFD; the default
    // handler would throw.
    std::string out = json(head).dump(-1, ' ', false, json::error_handler_t::replace);
    // Goes in before the closing quote, so the shortened string still reads as one.
    if (head.size() < text.size()) out.insert(out.size() - 1, kCut);
    return out;
  }
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::size_t json_nesting_depth(std::string_view text, std::size_t stop_after) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Brackets are not matched by kind; a mismatched one makes the later parse fail anyway.
      if (++depth > deepest) deepest = depth;
      if (deepest > stop_after) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::expected<json, JsonRefusal> parse_bounded_json(std::string_view text, const JsonBounds& bounds) {
  if (text.size() > bounds.max_bytes) return std::unexpected(JsonRefusal::too_large);
  // With max_depth 2, "[[[1]]]" counts 3 and is refused before the recursive library code sees it.
  if (json_nesting_depth(text, bounds.max_depth) > bounds.max_depth) return std::unexpected(JsonRefusal::too_deep);
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(JsonRefusal::malformed);
  return value;
}

std::string with_lone_surrogates_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      const std::size_t next = text.find('\\', i);
      const std::size_t end = next == std::string_view::npos ? text.size() : next;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    const auto unit = unicode_escape(text, i);
    if (!unit) {
      // Any other escape (or a broken one, which the reader refuses anyway): both characters as they are.
      out.append(text.substr(i, std::min<std::size_t>(2, text.size() - i)));
      i += 2;
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto low = unicode_escape(text, i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
      out += "\\ufffd";
    } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      out += "\\ufffd";
    } else {
      out.append(text.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

std::string json_excerpt(const json& value, std::size_t max_chars) {
  struct Level {
    const json* container;
    json::const_iterator next;
    bool first;
  };
  std::string out;
  std::vector<Level> open;
  const auto enter = [&](const json& v) {
    if (v.is_object() || v.is_array()) {
      out += v.is_object() ? '{' : '[';
      open.push_back({&v, v.cbegin(), true});
    } else {
      out += scalar_text(v, max_chars);
    }
  };
  enter(value);
  // Each open level has written at least its bracket, so max_chars also bounds the stack's height.
  while (!open.empty() && out.size() <= max_chars) {
    Level& level = open.back();
    if (level.next == level.container->cend()) {
      out += level.container->is_object() ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (!level.first) out += ',';
    level.first = false;
    const auto item = level.next++;
    if (level.container->is_object()) out += scalar_text(json(item.key()), max_chars) + ":";
    enter(*item);  // may add a level: `level` is not used after this
  }
  if (out.size() <= max_chars) return out;
  // "[1,2]" with max_chars 3 stops at "[1,2" and gives "[1,...": the dots come on top of the
  // limit.
  return out.substr(0, utf8_cut(out, max_chars)) + std::string(kCut);
}

std::string text_excerpt(std::string_view text, std::size_t max_chars) {
  if (text.size() <= max_chars) return std::string(text);
  return std::string(text.substr(0, utf8_cut(text, max_chars))) + std::string(kCut);
}

}  // namespace tillora::util
