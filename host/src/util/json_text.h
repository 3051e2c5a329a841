#pragma once
// Foreign JSON (the update manifest, the page's bridge messages) read within bounds, and short cut
// excerpts of foreign values for error texts. The JSON library writes and copies values
// recursively, so a document nested deep enough would exhaust a thread's stack: depth is checked
// on the text, before anything is built from it.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tillora::util {

// How much of a foreign value an error text may quote.
inline constexpr std::size_t kExcerptChars = 64;

struct JsonBounds {
  std::size_t max_depth;  // arrays and objects nested in one another
  std::size_t max_bytes;
};

enum class JsonRefusal { too_large, too_deep, malformed };

// The deepest nesting of arrays and objects in JSON text, counted without recursion; counting
// stops once it passes `stop_after`.
std::size_t json_nesting_depth(std::string_view text, std::size_t stop_after);

// Parses text within the bounds; never throws.
std::expected<nlohmann::json, JsonRefusal> parse_bounded_json(std::string_view text, const JsonBounds& bounds);

// JSON text whose escaped lone UTF-16 surrogates ("\ud800" without its pair, a lone "\udc00")
// are replaced by U+FFFD, as browsers do when they encode such a string. JSON.stringify writes
// them so; the JSON reader refuses them.
std::string with_lone_surrogates_replaced(std::string_view json_text);

// The value's JSON form, written without recursion and cut after `max_chars` with "...".
std::string json_excerpt(const nlohmann::json& value, std::size_t max_chars = kExcerptChars);

// The text cut after `max_chars` (never inside a UTF-8 sequence) with "...".
std::string text_excerpt(std::string_view text, std::size_t max_chars = kExcerptChars);

}  // namespace tillora::util
