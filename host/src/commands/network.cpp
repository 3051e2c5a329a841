// placeholder until the network bodies land
#include "commands/commands.h"
namespace tillora::commands {
bool check_online_status() { return false; }
Result<std::string> make_request(const std::string&) { return fail("unavailable"); }
}
