// The shell with fixture pages: `<test program> --probe-shell <page> [setting...]` serves the
// pages of pages_dir() from a table built the way the build step builds the real one
// (window_harness.h).
#include <brotli/encode.h>
#include <sodium.h>

#include "window_harness.h"

#include "assets/asset_table.h"
#include "bridge/dispatcher.h"
#include "security/content_policy.h"
#include "shell/shell.h"

namespace tillora::window_test {
namespace {

// The fixture pages as an embedded table, built the way the build step builds the real one:
// brotli-compressed files, and digests for the inline scripts a page lists (here: those whose
// text holds the marker /*listed*/).
class FixtureTable {
 public:
  // Works in two phases: the scan fills the vectors that own the text and bytes, then the table
  // entries are made from them. Growing a vector can move its strings, so no view may be taken
  // before the scan has ended.
  explicit FixtureTable(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      // The path below dir with a leading slash: dir/sub/a.html is stored as /sub/a.html.
      std::string key = "/" + fs::relative(entry.path(), dir).generic_string();
      std::string text = read_text(entry.path());
      keys_.push_back(key);
      compressed_.push_back(compress(text));
      if (key.ends_with(".html")) {
        std::vector<std::string> digests;
        // Matches only a script tag without attributes. The lazy group spans line breaks and stops
        // at the first closing tag, so two scripts on a page give two matches.
        static const std::regex inline_script(R"(<script>([\s\S]*?)</script>)");
        for (std::sregex_iterator it(text.begin(), text.end(), inline_script), end; it != end; ++it) {
          std::string body = (*it)[1];
          // The digest covers the exact text between the tags, white space included, because the
          // browser hashes the same characters.
          if (body.find("/*listed*/") != std::string::npos) digests.push_back(digest(body));
        }
        // A page without a listed script gets no digest entry at all.
        if (!digests.empty()) page_digest_texts_.emplace_back(key, std::move(digests));
      }
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) assets_.push_back({keys_[i], compressed_[i]});
    // Entry i of digest_views_ belongs to entry i of page_digest_texts_; the loop that fills
    // pages_ relies on this pairing.
    for (auto& [key, texts] : page_digest_texts_) {
      auto& views = digest_views_.emplace_back();
      for (auto& t : texts) views.push_back(t);
    }
    for (std::size_t i = 0; i < page_digest_texts_.size(); ++i)
      pages_.push_back({page_digest_texts_[i].first, digest_views_[i]});
    table_ = {assets_, {}, pages_};
  }
  const EmbeddedAssetTable& table() const { return table_; }

 private:
  static std::vector<std::uint8_t> compress(const std::string& text) {
    // The size bound holds for quality 2 and above, which covers the 5 used here.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    // The encoder has replaced the capacity in size with the number of bytes written, so this cuts
    // off the unused tail.
    out.resize(size);
    return out;
  }
  // Gives a script source in the form a content policy expects, single quotes included. The 32
  // hash bytes become 44 base64 characters, and the buffer has one more for the closing NUL.
  static std::string digest(const std::string& text) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
  }

  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> compressed_;
  std::vector<std::pair<std::string, std::vector<std::string>>> page_digest_texts_;
  // Views into the strings of page_digest_texts_, which must not change or move while the table is
  // in use.
  std::vector<std::vector<std::string_view>> digest_views_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<PageDigests> pages_;
  EmbeddedAssetTable table_{};
};

}  // namespace

// Each setting is split at its first '=', so a value may itself contain one. A name without '='
// gets an empty value, an unknown name is ignored, and the last of several equal names wins.
void apply_probe_settings(HostConfig& config, const std::vector<std::string>& settings) {
  for (const auto& setting : settings) {
    const auto eq = setting.find('=');
    const std::string name = setting.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : setting.substr(eq + 1);
    if (name == "backend") config.deployment.backend_origin = value;
    else if (name == "update-endpoint") config.deployment.update_endpoint = value;
    else if (name == "update-key-file") config.deployment.update_public_key = read_text(value);
  }
  // The policy is derived from the origins, so it is built after the loop; built earlier, it would
  // list the backend from before the settings.
  config.policy = configured_policy(config.app_scheme, {.maker = config.deployment.maker_origin,
                                                        .backend = config.deployment.backend_origin,
                                                        .storage = config.deployment.storage_origin});
}

// Whatever shell.run returns is reported as fatal, so a return from this function always carries
// kFatalExitCode.
int run_probe_shell(const std::string& page, const std::vector<std::string>& settings) {
  // Static because the config keeps a pointer into it for as long as the shell runs.
  static FixtureTable fixtures(pages_dir());
  HostConfig config = build_host_config();
  config.assets = &fixtures.table();
  config.window.page = page;
  apply_probe_settings(config, settings);
  ShellBuilder shell;
  shell.invoke_handler(dispatch_invoke_once);
  report_fatal(shell.run(std::move(config)));
  return kFatalExitCode;
}

}  // namespace tillora::window_test
