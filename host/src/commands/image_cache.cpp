// placeholder until the image-cache bodies land
#include "commands/commands.h"
namespace tillora::commands {
Result<std::string> download_and_save_image(AppHandle&, const std::string&, const std::string&) { return fail("unavailable"); }
Result<std::string> save_image_locally(AppHandle&, const std::string&, const std::string&, const std::vector<std::uint8_t>&) { return fail("unavailable"); }
}
