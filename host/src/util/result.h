#pragma once
// Every command body answers either its value or the system's own error text.
#include <expected>
#include <string>

namespace tillora {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace tillora
