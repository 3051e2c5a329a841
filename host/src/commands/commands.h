#pragma once
// Bodies of the 21 native commands. Each takes its arguments in reading order and answers
// its value or the error text that rejects the page's promise. The dispatcher owns reading
// and converting; nothing here knows about JSON calls. The two that wait on the network hand
// their answer to `done` instead, from the network thread, so no worker waits with them.
#include <cstdint>
#include <functional>
#include <variant>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/app_handle.h"
#include "util/result.h"

namespace tillora {

struct CustomResponse {
  std::string message;
  bool success = true;
};

namespace commands {

// passwords.cpp
Result<std::string> bcrypt_hash(const std::string& password);
Result<bool> bcrypt_compare(const std::string& password, const std::string& hash);
Result<bool> login(const std::string& username, const std::string& password);

// files.cpp
Result<std::string> read_file(const std::string& file_path);
Result<CustomResponse> save_file(const std::string& content, const std::string& file_path);
Result<std::monostate> fs_append(const std::string& path, const std::string& contents);

// network.cpp
void check_online_status(std::function<void(bool)> done);
Result<std::string> make_request(const std::string& url);

// image_cache.cpp
void download_and_save_image(AppHandle& app, const std::string& image_url, const std::string& file_name,
                             std::function<void(Result<std::string>)> done);
Result<std::string> save_image_locally(AppHandle& app, const std::string& image_url, const std::string& file_name,
                                       const std::vector<std::uint8_t>& image_data);

// print.cpp
Result<std::string> print_receipt_silent(AppHandle& app, const std::string& html_content, const nlohmann::json& settings);
void log_print_step(const std::string& message);

// app.cpp
bool app_ready();
void check_dependencies();
[[noreturn]] void app_quit(AppHandle& app);
Result<std::string> app_get_asset_path(AppHandle& app);
Result<std::string> app_get_executable_path(AppHandle& app);

}  // namespace commands
}  // namespace tillora
