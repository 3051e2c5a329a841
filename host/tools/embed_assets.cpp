// Build step: compresses every file of the web build with brotli and writes the C++ table behind
// embedded_assets(), together with the script digests that the served pages' policy lists.
//
//   embed_assets <dist dir> <output .cpp>
//
// Output is deterministic (keys sorted) so an unchanged web build gives an unchanged table.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes brotli_compress(const Bytes& input) {
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             input.data(), &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// "'sha256-<base64>'", the form a script-src directive takes.
std::string sha256_source(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Case-insensitive search for `needle` (given in lower case) from `from`.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size() && match; ++j)
      match = std::tolower(static_cast<unsigned char>(hay[i + j])) == needle[j];
    if (match) return i;
  }
  return std::string_view::npos;
}

struct ScriptElement {
  std::optional<std::string> type;
  std::optional<std::string> src;
  std::string text;
};

// Reads the attributes of a start tag (the text between "<script" and ">").
void read_attributes(std::string_view tag, ScriptElement& element) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
  };
  while (true) {
    skip_space();
    if (i >= tag.size()) return;
    std::size_t name_start = i;
    while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' && tag[i] != '/') ++i;
    std::string name = lower(tag.substr(name_start, i - name_start));
    if (name.empty()) {
      ++i;
      continue;
    }
    skip_space();
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      skip_space();
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        char quote = tag[i++];
        std::size_t end = tag.find(quote, i);
        if (end == std::string_view::npos) end = tag.size();
        value = tag.substr(i, end - i);
        i = end + 1;
      } else {
        std::size_t start = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        value = tag.substr(start, i - start);
      }
    }
    if (name == "type") element.type = value;
    if (name == "src") element.src = value;
  }
}

// The end of a start tag, skipping quoted attribute values that may hold '>'.
std::size_t tag_end(std::string_view html, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < html.size(); ++i) {
    if (quote) {
      if (html[i] == quote) quote = 0;
    } else if (html[i] == '"' || html[i] == '\'') {
      quote = html[i];
    } else if (html[i] == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

std::vector<ScriptElement> script_elements(std::string_view html) {
  std::vector<ScriptElement> found;
  std::size_t pos = 0;
  while ((pos = find_ci(html, "<script", pos)) != std::string_view::npos) {
    std::size_t after = pos + 7;
    if (after < html.size() && !std::isspace(static_cast<unsigned char>(html[after])) && html[after] != '>') {
      pos = after;  // e.g. "<scripts"
      continue;
    }
    std::size_t open_end = tag_end(html, after);
    if (open_end == std::string_view::npos) break;
    ScriptElement element;
    read_attributes(html.substr(after, open_end - after), element);
    std::size_t close = find_ci(html, "</script", open_end + 1);
    if (close == std::string_view::npos) close = html.size();
    element.text = html.substr(open_end + 1, close - open_end - 1);
    found.push_back(std::move(element));
    pos = close;
  }
  return found;
}

bool is_remote(std::string_view src) { return src.starts_with("//") || src.find("://") != std::string_view::npos; }

// The file of the web build that a page's src refers to.
fs::path resolve_src(const fs::path& dist, const fs::path& page, std::string src) {
  if (auto cut = src.find_first_of("?#"); cut != std::string::npos) src.resize(cut);
  if (src.starts_with("/")) return dist / src.substr(1);
  return page.parent_path() / src;
}

struct Asset {
  std::string key;
  fs::path file;
};

struct PageScripts {
  std::string key;
  std::vector<std::string> digests;  // inline script texts, in document order, no repeats
};

void push_unique(std::vector<std::string>& list, std::string value) {
  if (std::ranges::find(list, value) == list.end()) list.push_back(std::move(value));
}

// Writes `data` as a string literal: printable bytes as themselves, others as three-digit
// octal escapes (which never swallow a following digit). Compilers take multi-megabyte
// literals far faster than initializer lists of the same bytes.
void write_bytes(std::ostream& out, const Bytes& data) {
  static constexpr char digits[] = "01234567";
  std::string line = "\"";
  for (std::uint8_t b : data) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      line += static_cast<char>(b);
    } else {
      line += '\\';
      line += digits[b >> 6];
      line += digits[(b >> 3) & 7];
      line += digits[b & 7];
    }
    if (line.size() > 120) {
      out << line << "\"\n";
      line = "\"";
    }
  }
  out << line << '"';
}

std::string cpp_string(std::string_view text) {
  std::ostringstream out;
  write_bytes(out, Bytes(text.begin(), text.end()));
  return out.str();
}

void write_digest_array(std::ostream& out, const std::string& name, const std::vector<std::string>& digests) {
  if (digests.empty()) return;
  out << "constexpr std::string_view " << name << "[] = {";
  for (const auto& d : digests) out << cpp_string(d) << ',';
  out << "};\n";
}

std::string script_file_digest(const fs::path& file) {
  Bytes code = read_bytes(file);
  return sha256_source(std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
}

std::string span_of(const std::string& name, bool empty) { return empty ? "{}" : name; }

void generate(const fs::path& dist, const fs::path& output) {
  if (!fs::is_directory(dist)) throw std::runtime_error("web build not found: " + dist.string());

  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(dist, fs::directory_options::follow_directory_symlink)) {
    if (!entry.is_regular_file()) continue;
    assets.push_back({"/" + fs::relative(entry.path(), dist).generic_string(), entry.path()});
  }
  std::ranges::sort(assets, {}, &Asset::key);

  std::vector<std::string> global_digests;
  std::vector<PageScripts> pages;
  for (const auto& asset : assets) {
    if (lower(asset.file.extension().string()) != ".html") continue;
    Bytes bytes = read_bytes(asset.file);
    std::string html(bytes.begin(), bytes.end());
    PageScripts page{asset.key, {}};
    for (const auto& script : script_elements(html)) {
      push_unique(page.digests, sha256_source(script.text));
      if (script.type && lower(*script.type) == "module" && script.src && !is_remote(*script.src)) {
        fs::path module = resolve_src(dist, asset.file, *script.src);
        if (!fs::is_regular_file(module))
          throw std::runtime_error(asset.key + " loads a module that is not in the build: " + *script.src);
        push_unique(global_digests, script_file_digest(module));
      }
    }
    pages.push_back(std::move(page));
  }
  // The chunks an entry module imports, at once or later (a screen fetched after the first
  // paint): every script of the build is listed, so none is refused by the policy.
  for (const auto& asset : assets) {
    if (lower(asset.file.extension().string()) != ".js") continue;
    push_unique(global_digests, script_file_digest(asset.file));
  }

  std::ostringstream out;
  out << "// Generated by embed_assets from the web build; do not edit.\n"
         "#include \"assets/asset_table.h\"\n\n"
         "namespace tillora {\nnamespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    Bytes compressed = brotli_compress(read_bytes(assets[i].file));
    // The literal's closing NUL is not part of the entry.
    out << "// " << cpp_string(assets[i].key) << "\nconstexpr std::uint8_t asset" << i << "[] =\n";
    write_bytes(out, compressed);
    out << ";\n\n";
  }
  out << "constexpr EmbeddedAsset assets[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i)
    out << "    {" << cpp_string(assets[i].key) << ", {asset" << i << ", sizeof asset" << i << " - 1}},\n";
  out << "};\n\n";

  write_digest_array(out, "global_digests", global_digests);
  for (std::size_t i = 0; i < pages.size(); ++i) write_digest_array(out, "page" + std::to_string(i), pages[i].digests);
  if (!pages.empty()) {
    out << "constexpr PageDigests pages[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i)
      out << "    {" << cpp_string(pages[i].key) << ", "
          << span_of("page" + std::to_string(i), pages[i].digests.empty()) << "},\n";
    out << "};\n";
  }
  out << "\nconstexpr EmbeddedAssetTable table{assets, " << span_of("global_digests", global_digests.empty()) << ", "
      << span_of("pages", pages.empty()) << "};\n\n"
      << "}  // namespace\n\nconst EmbeddedAssetTable& embedded_assets() { return table; }\n\n}  // namespace tillora\n";

  // Written beside and renamed so a failed run never leaves half a table behind.
  fs::create_directories(output.parent_path());
  fs::path partial = output;
  partial += ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, output);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <dist dir> <output .cpp>\n";
    return 2;
  }
  if (sodium_init() < 0) {
    std::cerr << "embed_assets: libsodium could not start\n";
    return 1;
  }
  try {
    generate(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
