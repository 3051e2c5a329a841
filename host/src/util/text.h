#pragma once
// Small text helpers shared by the commands and services: UTF-8 checks, the quoted form of
// paths, percent escapes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tillora::util {

bool is_valid_utf8(std::string_view bytes);

// Each ill-formed part (its longest valid-looking prefix) becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text inside double quotes with backslashes, quotes and control characters escaped
// ("\"/tmp/a \\\" b\""); bytes that are not UTF-8 show as \xNN.
std::string quoted(std::string_view text);

// What a '%' that is not followed by two hex digits means to the caller.
enum class BrokenEscape {
  keep,    // it stays as it is, as a browser reads a URL
  refuse,  // the whole text is unusable
};

// "%2F" -> "/"; with BrokenEscape::refuse a broken escape gives nothing.
std::optional<std::string> percent_decode(std::string_view text, BrokenEscape rule);

// Writes the line and a line end to standard output in one piece and flushes it, so lines of
// concurrent callers never mix inside a line.
void print_line(std::string_view line);

}  // namespace tillora::util
