// placeholder until the print-relay bodies land
#include "commands/commands.h"
namespace tillora::commands {
Result<std::string> print_receipt_silent(AppHandle&, const std::string&, const nlohmann::json&) { return fail("unavailable"); }
void log_print_step(const std::string&) {}
}
