/*
 * Checks, repairs, quotes and percent-decodes byte strings, and prints lines. The UTF-8 functions
 * share one scanner, which reports at each position either a whole character or the length of a
 * broken part. They advance by that length, so broken input is refused, replaced or written as hex
 * without losing the characters after it.
 */
#include "util/text.h"

#include <cstdio>

namespace tillora::util {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `pos`, or 0 when it is ill-formed; `bad_len`
// then holds how many bytes form the ill-formed part to be replaced as a whole.
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad_len) {
  // The cast matters: a plain char may be signed, and bytes from 0x80 up would then compare as
  // negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  // Stays at least 1, so callers that skip the broken part move forward. `pos` must lie inside
  // `s`.
  bad_len = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // The narrowed second byte shuts out overlong forms after E0 and F0, surrogates after ED, and
    // values above U+10FFFF after F4.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 and F5 to FF cannot start a character.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) {
      bad_len = k;
      return 0;
    }
    const unsigned char c = byte(pos + k);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) {
      // The offending byte is left out, as it may start a character itself: E2 82 41 gives 2, and
      // 41 is read next.
      bad_len = k;
      return 0;
    }
  }
  return need + 1;
}

void append_hex(std::string& out, unsigned value) {
  static constexpr char digits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  // Digits come out lowest first and are then popped in reverse: 0x1b is stored as "b1" and
  // written "1b". The do loop gives zero its one digit.
  do {
    buf[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(buf[--n]);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0, bad = 0;
  while (pos < bytes.size()) {
    const std::size_t len = sequence_length(bytes, pos, bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0, bad = 0;
  while (pos < bytes.size()) {
    const std::size_t len = sequence_length(bytes, pos, bad);
    if (len == 0) {
      // One mark stands for the whole broken part. It takes three bytes, so the result can outgrow
      // the reserved size.
      out.append(kReplacement);
      pos += bad;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0, bad = 0;
  while (pos < text.size()) {
    const std::size_t len = sequence_length(text, pos, bad);
    if (len == 0) {
      for (std::size_t k = 0; k < bad; ++k) {
        const auto b = static_cast<unsigned char>(text[pos + k]);
        out += "\\x";
        static constexpr char digits[] = "0123456789abcdef";
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
      }
      pos += bad;
      continue;
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (len == 1) {
      switch (lead) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (lead < 0x20 || lead == 0x7F) {
            out += "\\u{";
            append_hex(out, lead);
            out += "}";
          } else {
            out.push_back(static_cast<char>(lead));
          }
      }
    } else if (len == 2 && lead == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0) {
      // C1 control characters U+0080..U+009F
      out += "\\u{";
      append_hex(out, static_cast<unsigned char>(text[pos + 1]));
      out += "}";
    } else {
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  out += "\"";
  return out;
}

// One pass, so decoded output is not decoded again: "%2541" gives "%41". The result is raw bytes
// and need not be valid UTF-8.
std::optional<std::string> percent_decode(std::string_view text, BrokenEscape rule) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text; otherwise -1 marks the escape as broken.
    const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (rule == BrokenEscape::refuse) {
      return std::nullopt;
    } else {
      // Only the percent sign is taken, and what follows is read anew: "%4%41" gives "%4A".
      out.push_back('%');
    }
  }
  return out;
}

void print_line(std::string_view line) {
  std::string whole(line);
  // The newline joins the copy so that text and line end go out in a single write.
  whole.push_back('\n');
  // One stdio call holds the stream's lock for the whole line. A closed or missing stdout
  // swallows the line without an error.
  (void)std::fwrite(whole.data(), 1, whole.size(), stdout);
  (void)std::fflush(stdout);
}

}  // namespace tillora::util
