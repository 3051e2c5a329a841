// The page policy: the configured text from the deployment's origins, and the script-src
// directive that a served page adds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/host_config.h"
#include "security/content_policy.h"

namespace tillora {
namespace {

// The scheme's name turns up in the policy as the source "tillora:", and the origins follow 'self'
// in the order maker, backend, storage. The comparison is on the exact text, spaces included.
TEST(ContentPolicy, ConfiguredTextListsTheSourcesInOrder) {
  EXPECT_EQ(configured_policy("tillora", {.maker = "https://halvane.example",
                                          .backend = "https://api.example",
                                          .storage = "https://cdn.example"}),
            "default-src 'self' asset: https://asset.localhost data: tillora: 'unsafe-eval' 'unsafe-inline'; "
            "connect-src 'self' https://halvane.example https://api.example https://cdn.example");
}

// An empty maker leaves no gap: the backend follows 'self' after a single space. An http origin
// with a port is written unchanged.
TEST(ContentPolicy, OriginsAreTakenAsConfiguredAndEmptyOnesLeftOut) {
  EXPECT_EQ(configured_policy("tillora", {.maker = "", .backend = "http://127.0.0.1:8787", .storage = "http://127.0.0.1:9000"}),
            "default-src 'self' asset: https://asset.localhost data: tillora: 'unsafe-eval' 'unsafe-inline'; "
            "connect-src 'self' http://127.0.0.1:8787 http://127.0.0.1:9000");
}

TEST(ContentPolicy, ServedPageGetsSelfThenGlobalThenPageDigests) {
  std::string_view global[] = {"'sha256-A'", "'sha256-B'"};
  std::string_view page[] = {"'sha256-C'"};
  EXPECT_EQ(served_page_policy("default-src 'self'", global, page),
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B' 'sha256-C'");
  // With no digests the directive is still added, holding 'self' alone.
  EXPECT_EQ(served_page_policy("default-src 'self'", {}, {}), "default-src 'self'; script-src 'self'");
}

// The print view: everything refused first, then only the page's own schemes let through again.
TEST(ContentPolicy, PrintViewRefusesAllButTheAppAssetAndDataSchemes) {
  // Comparing parsed JSON ignores spacing and key order, but the order of the rules counts:
  // ignore-previous-rules cancels only rules before it, so the block of ".*" must come first or it
  // would refuse the page's own schemes as well.
  const auto rules = nlohmann::json::parse(print_view_rules("tillora"));
  EXPECT_EQ(rules, nlohmann::json::parse(R"([
    {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
    {"trigger": {"url-filter": "^tillora:"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^asset://localhost/"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}}
  ])"));
  // A scheme's punctuation is taken literally, never as a pattern.
  EXPECT_EQ(nlohmann::json::parse(print_view_rules("till.ora+x"))[1]["trigger"]["url-filter"], "^till\\.ora\\+x:");
}

// The configuration must be built from the deployment's settings, so the expected policy is put
// together from the same origins and not written out.
TEST(ContentPolicy, HostConfigUsesTheDeploymentOrigins) {
  const HostConfig config = build_host_config();
  const DeploymentSettings& deployment = deployment_settings();
  EXPECT_EQ(config.app_scheme, "tillora");
  EXPECT_EQ(config.policy, configured_policy("tillora", {.maker = deployment.maker_origin,
                                                         .backend = deployment.backend_origin,
                                                         .storage = deployment.storage_origin}));
  // The configured text must not hold script-src itself: serving a page appends that directive,
  // and a browser ignores the second of two directives with the same name, so the digests would
  // have no effect.
  EXPECT_EQ(config.policy.find("script-src"), std::string::npos);
  // Compares addresses: the configuration points at the one embedded table and not at a copy.
  EXPECT_EQ(config.assets, &embedded_assets());
}

}  // namespace
}  // namespace tillora
