#pragma once
// Low-level file writing shared by the file and image commands.
#include <string_view>
#include <variant>

#include "util/result.h"

namespace tillora::util {

// Writes every byte, going on after partial writes; a write that stores nothing fails with
// the file layer's own text.
Result<std::monostate> write_all(int fd, std::string_view bytes);

}  // namespace tillora::util
