#pragma once
// The paper a printed document asks for through its CSS "@page { size: ... }" rule.
#include <string>
#include <string_view>

namespace tillora::shell {

struct PaperSize {
  double width_mm = 210.0;
  double height_mm = 297.0;
  std::string name = "A4";  // a page-size keyword, or "custom" for lengths
  bool operator==(const PaperSize&) const = default;
};

// Reads the size of the last "@page" rule of the document text that gives one (the cascade's
// winner for an unnamed page): two lengths (width, height), one length (a square), a
// page-size keyword such as "A5" or "letter", either with "portrait" or "landscape".
// "auto", an unreadable value or no rule at all give A4 portrait.
PaperSize paper_size_of_document(std::string_view html);

}  // namespace tillora::shell
