/*
 * Finds out by a trial dump whether a value can be written as JSON text.
 */
#include "bridge/outcome.h"

namespace tillora::bridge {

CommandAnswer checked_success(nlohmann::json value) {
  try {
    (void)value.dump();
  } catch (const nlohmann::json::exception& e) {
    return {false, std::string(e.what())};
  }
  return {true, std::move(value)};
}

}  // namespace tillora::bridge
