// placeholder until the file bodies land
#include "commands/commands.h"
namespace tillora::commands {
Result<std::string> read_file(const std::string&) { return fail("unavailable"); }
Result<CustomResponse> save_file(const std::string&, const std::string&) { return fail("unavailable"); }
Result<std::monostate> fs_append(const std::string&, const std::string&) { return fail("unavailable"); }
}
