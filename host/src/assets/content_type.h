#pragma once
#include <string_view>

namespace tillora {

// The content type an asset is served with, from its file name's extension.
std::string_view content_type_for(std::string_view file_name);

}  // namespace tillora
