#pragma once
// Key pairs and signatures made with Debian's minisign at test time, in a private temporary
// folder that goes away with the fixture, so no secret key ever lives in the repository.
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tillora::testing_support {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MinisignKeys {
 public:
  explicit MinisignKeys(int count = 2) {
    std::string pattern = (std::filesystem::temp_directory_path() / "minisign-keys-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    for (int i = 0; i < count; ++i) {
      run("minisign -G -W -p " + pub(i).string() + " -s " + sec(i).string());
    }
  }
  ~MinisignKeys() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  MinisignKeys(const MinisignKeys&) = delete;
  MinisignKeys& operator=(const MinisignKeys&) = delete;

  // The public key file's text: its comment line and its key line.
  std::string public_key_file_text(int key) const {
    std::string text = read_whole(pub(key));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // The signature file's text for `data`; legacy ("Ed") or prehashed ("ED", minisign's default).
  std::string sign(int key, std::string_view data, bool legacy, const std::string& trusted_comment = "test") const {
    const auto file = dir_ / ("data-" + std::to_string(counter_++));
    std::ofstream(file, std::ios::binary) << data;
    const auto sig = file.string() + ".minisig";
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + sec(key).string() + " -m " + file.string() +
        " -x " + sig + " -t '" + trusted_comment + "'");
    return read_whole(sig);
  }

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path pub(int i) const { return dir_ / ("key" + std::to_string(i) + ".pub"); }
  std::filesystem::path sec(int i) const { return dir_ / ("key" + std::to_string(i) + ".key"); }
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0) {
      throw std::runtime_error("command failed: " + command);
    }
  }

  std::filesystem::path dir_;
  mutable int counter_ = 0;
};

}  // namespace tillora::testing_support
