#pragma once
// Everything the host is configured with, fixed at build time and never changed after start.
#include <string>

#include "assets/asset_table.h"

namespace tillora {

struct ProductInfo {
  std::string name = "Tillora";
  std::string version = "2.0.1";
  std::string authors = "Halvane";
  std::string description = "The till that keeps selling, online or not.";
  std::string identifier = "com.tillora.app";
};

struct MainWindowSettings {
  std::string label = "main";
  std::string title = "Tillora";
  std::string page = "index.html";
  int width = 1200;
  int height = 800;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool file_drop = true;
  std::string browser_args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --kiosk-printing";
};

// Configure-time options (see host/CMakeLists.txt); full origins, scheme included.
struct DeploymentSettings {
  std::string backend_origin;
  std::string storage_origin;
  std::string storage_bucket;
  std::string maker_origin;
  std::string update_endpoint;
  std::string update_public_key;
};

const DeploymentSettings& deployment_settings();

struct HostConfig {
  ProductInfo product;
  MainWindowSettings window;
  DeploymentSettings deployment;
  std::string app_scheme = "tillora";
  std::string policy;  // the configured page policy; served HTML also gets script-src
  const EmbeddedAssetTable* assets = nullptr;
};

HostConfig build_host_config();

}  // namespace tillora
