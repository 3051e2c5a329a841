/*
 * Finds the paper size in a document's CSS by plain text search, without a full HTML or CSS
 * parser. paper_size_of_document folds the text to lower case, keeps the contents of the style
 * elements, drops comments, and then walks the "@page" blocks declaration by declaration.
 * parse_size reads each size value as lengths or as keywords, and a null from it means
 * "unreadable", which leaves an earlier size standing. The helpers return views into their input,
 * so the folded text must outlive them.
 */
#include "shell/page_size.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace tillora::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

struct NamedSize {
  std::string_view keyword;
  std::string_view name;
  double width_mm;
  double height_mm;
};

// The page-size keywords of CSS paged media.
constexpr std::array<NamedSize, 10> kNamedSizes{{
    {"a5", "A5", 148, 210},
    {"a4", "A4", 210, 297},
    {"a3", "A3", 297, 420},
    {"b5", "B5", 176, 250},
    {"b4", "B4", 250, 353},
    {"jis-b5", "JIS-B5", 182, 257},
    {"jis-b4", "JIS-B4", 257, 364},
    {"letter", "letter", 215.9, 279.4},
    {"legal", "legal", 215.9, 355.6},
    {"ledger", "ledger", 279.4, 431.8},
}};

// A CSS length in millimetres; null for anything else (percentages, bare numbers but 0, ...).
std::optional<double> length_mm(std::string_view word) {
  std::string text = lower(word);
  double number = 0;
  // Parsing stops at the first character that is not part of the number, and the rest is the unit:
  // "2.5cm" gives 2.5 and "cm", so 25 mm. A leading "+" is not accepted.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || number < 0) return std::nullopt;
  std::string_view unit(end, text.data() + text.size() - end);
  static constexpr std::array<std::pair<std::string_view, double>, 7> kUnits{{
      {"mm", 1.0}, {"cm", 10.0}, {"q", 0.25}, {"in", 25.4}, {"pt", 25.4 / 72}, {"pc", 25.4 / 6}, {"px", 25.4 / 96}}};
  for (auto [name, factor] : kUnits)
    if (unit == name) return number * factor;
  // Zero is the one number allowed without a unit; parse_size then refuses it as a width or
  // height.
  if (unit.empty() && number == 0) return 0.0;
  return std::nullopt;
}

PaperSize oriented(PaperSize size, std::optional<bool> landscape) {
  if (!landscape) return size;
  bool is_landscape = size.width_mm > size.height_mm;
  // Ledger is 279.4 by 431.8, so "landscape" swaps it to 431.8 by 279.4. A size that already lies
  // the requested way is left alone.
  if (*landscape != is_landscape) std::swap(size.width_mm, size.height_mm);
  return size;
}

std::optional<PaperSize> parse_size(std::string_view value) {
  std::string text = lower(trim(value));
  // "!important" and similar trailers do not change the size.
  if (auto bang = text.find('!'); bang != std::string::npos) text.erase(bang);
  auto parts = words(text);
  if (parts.empty() || parts.size() > 2) return std::nullopt;

  // "auto" is a readable value that gives A4, so unlike a null it overrides the size of an earlier
  // rule.
  if (parts.size() == 1 && parts[0] == "auto") return PaperSize{};
  std::vector<double> lengths;
  for (auto part : parts)
    if (auto mm = length_mm(part)) lengths.push_back(*mm);
  // True only when every word is a length: "80mm" gives a square of 80 by 80, "80mm 200mm" a width
  // of 80 and a height of 200.
  if (lengths.size() == parts.size()) {
    double width = lengths[0];
    double height = lengths.size() == 2 ? lengths[1] : lengths[0];
    if (width <= 0 || height <= 0) return std::nullopt;
    return PaperSize{width, height, "custom"};
  }
  // A length beside a keyword, as in "80mm landscape", makes the whole value unreadable.
  if (!lengths.empty()) return std::nullopt;

  std::optional<bool> landscape;
  std::optional<PaperSize> named;
  for (auto part : parts) {
    if (part == "landscape" || part == "portrait") {
      if (landscape) return std::nullopt;
      landscape = part == "landscape";
      continue;
    }
    const auto* found = std::ranges::find(kNamedSizes, part, &NamedSize::keyword);
    if (found == kNamedSizes.end() || named) return std::nullopt;
    named = PaperSize{found->width_mm, found->height_mm, std::string(found->name)};
  }
  // An orientation alone turns the default sheet: "landscape" gives 297 by 210, still named A4.
  return oriented(named.value_or(PaperSize{}), landscape);
}

// Drops CSS comments so a commented-out rule does not count.
std::string without_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "/*") == 0) {
      std::size_t end = text.find("*/", i + 2);
      // A comment that is never closed takes the rest of the text with it.
      if (end == std::string_view::npos) break;
      i = end + 2;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// The text of the document's style elements only: receipt text is escaped HTML, and escaping
// leaves "@page { size: ... }" as it is, so a store or product name must not pick the paper.
std::string style_sheets(std::string_view folded) {
  std::string out;
  std::size_t at = 0;
  while ((at = folded.find("<style", at)) != std::string_view::npos) {
    const char after = at + 6 < folded.size() ? folded[at + 6] : '\0';
    // The character after "<style" must end the tag name, so that "<styled" is not taken for a
    // style element.
    if (after != '>' && !std::isspace(static_cast<unsigned char>(after)) && after != '/') {
      at += 6;
      continue;
    }
    const std::size_t open = folded.find('>', at);
    if (open == std::string_view::npos) break;
    std::size_t close = folded.find("</style", open);
    if (close == std::string_view::npos) close = folded.size();
    out.append(folded.substr(open + 1, close - open - 1));
    // Keeps the last word of one sheet from running into the first word of the next.
    out += '\n';
    at = close;
  }
  return out;
}

}  // namespace

PaperSize paper_size_of_document(std::string_view html) {
  // Folding comes first because the later searches, for "<style" as for "@page", know lower case
  // only.
  const std::string folded = without_comments(style_sheets(lower(html)));
  std::optional<PaperSize> last;
  std::size_t at = 0;
  while ((at = folded.find("@page", at)) != std::string::npos) {
    std::size_t open = folded.find('{', at);
    if (open == std::string::npos) break;
    std::size_t close = folded.find('}', open);
    if (close == std::string::npos) close = folded.size();
    std::string_view block(folded.data() + open + 1, close - open - 1);
    // Declarations in order; a later "size" in the same rule wins too.
    std::size_t start = 0;
    // With no ";" left, `end` is the block's size and `start` becomes one more, which ends the
    // loop; this way a last declaration without a semicolon is still read.
    while (start <= block.size()) {
      std::size_t end = block.find(';', start);
      if (end == std::string_view::npos) end = block.size();
      std::string_view declaration = trim(block.substr(start, end - start));
      if (auto colon = declaration.find(':'); colon != std::string_view::npos &&
                                              trim(declaration.substr(0, colon)) == "size") {
        // A5 followed by an unreadable "5em" stays A5, while A5 followed by "letter" becomes
        // letter.
        if (auto size = parse_size(declaration.substr(colon + 1))) last = size;
      }
      start = end + 1;
    }
    at = close;
  }
  return last.value_or(PaperSize{});
}

}  // namespace tillora::shell
