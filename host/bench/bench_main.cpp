// The benchmark build of the host: the real shell and dispatcher, serving a page folder given
// on the command line in place of the embedded web build (the catalogue benchmark page, or the
// web build with a probe), so the benchmarks run in the web view the till ships with.
//   tillora_bench --assets <folder> [--page <page and query>] [--backend <origin>]
//                 [--connect <origin>] [--compositing cpu|gl]
// The till itself reads no argument; only this program does.
#include <brotli/encode.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"
#include "bridge/dispatcher.h"
#include "config/host_config.h"
#include "security/content_policy.h"
#include "shell/compositing.h"
#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The folder as an asset table: every file compressed (fast setting: the table is made at
// each start), and the digests of the module scripts that the pages load.
class FolderTable {
 public:
  explicit FolderTable(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      keys_.push_back("/" + fs::relative(entry.path(), dir).generic_string());
      compressed_.push_back(compress(read_file(entry.path())));
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) assets_.push_back({keys_[i], compressed_[i]});
    table_ = {assets_, {}, {}};
  }
  const tillora::EmbeddedAssetTable& table() const { return table_; }

 private:
  static std::vector<std::uint8_t> compress(const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
  }

  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> compressed_;
  std::vector<tillora::EmbeddedAsset> assets_;
  tillora::EmbeddedAssetTable table_{};
};

long long epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets, page = "index.html", backend, connect, compositing;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    if (name == "--assets") assets = argv[i + 1];
    else if (name == "--page") page = argv[i + 1];
    else if (name == "--backend") backend = argv[i + 1];
    else if (name == "--connect") connect = argv[i + 1];
    else if (name == "--compositing") compositing = argv[i + 1];
    else {
      (void)std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (assets.empty() || !fs::is_directory(assets)) {
    (void)std::fprintf(stderr,
                       "usage: %s --assets <folder> [--page P] [--backend O] [--connect O] [--compositing cpu|gl]\n",
                       argv[0]);
    return 2;
  }
  const long long started = epoch_ms();
  static FolderTable table(assets);
  tillora::HostConfig config = tillora::build_host_config();
  config.assets = &table.table();
  config.window.page = page;
  if (!backend.empty()) config.deployment.backend_origin = backend;
  config.policy = tillora::configured_policy(config.app_scheme, {.maker = config.deployment.maker_origin,
                                                                 .backend = config.deployment.backend_origin,
                                                                 .storage = connect.empty()
                                                                                ? config.deployment.storage_origin
                                                                                : connect});
  if (compositing == "gl") tillora::shell::set_compositing(tillora::shell::Compositing::gl);
  else if (compositing == "cpu") tillora::shell::set_compositing(tillora::shell::Compositing::cpu);
  // What the table cost, so that exec-to-screen figures can leave it out (the till's table is
  // compiled in).
  std::printf("BENCH table-ms %lld\n", epoch_ms() - started);
  (void)std::fflush(stdout);
  tillora::ShellBuilder shell;
  shell.invoke_handler(tillora::dispatch_invoke_once);
  tillora::report_fatal(shell.run(std::move(config)));
  return tillora::kFatalExitCode;
}
