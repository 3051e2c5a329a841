// placeholder until the password bodies land
#include "commands/commands.h"
namespace tillora::commands {
Result<std::string> bcrypt_hash(const std::string&) { return fail("unavailable"); }
Result<bool> bcrypt_compare(const std::string&, const std::string&) { return fail("unavailable"); }
Result<bool> login(const std::string&, const std::string&) { return false; }
}
