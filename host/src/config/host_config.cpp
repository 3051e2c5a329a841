/*
 * Gathers the build-time TILLORA_ macros and the embedded asset table into one HostConfig,
 * deriving the page policy from the app scheme and three of the configured origins.
 */
#include "config/host_config.h"

#include "deployment.h"
#include "security/content_policy.h"

namespace tillora {

const DeploymentSettings& deployment_settings() {
  static const DeploymentSettings settings{
      .backend_origin = TILLORA_BACKEND_ORIGIN,
      .storage_origin = TILLORA_STORAGE_ORIGIN,
      .storage_bucket = TILLORA_STORAGE_BUCKET,
      .maker_origin = TILLORA_MAKER_ORIGIN,
      .update_endpoint = TILLORA_UPDATE_ENDPOINT,
      .update_public_key = TILLORA_UPDATE_PUBKEY,
  };
  return settings;
}

HostConfig build_host_config() {
  HostConfig config;
  config.deployment = deployment_settings();
  // Reads the origins back from config.deployment, so it must come after the assignment above;
  // before it those strings are still empty.
  config.policy = configured_policy(config.app_scheme, {.maker = config.deployment.maker_origin,
                                                        .backend = config.deployment.backend_origin,
                                                        .storage = config.deployment.storage_origin});
  config.assets = &embedded_assets();
  return config;
}

}  // namespace tillora
