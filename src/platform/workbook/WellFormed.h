#pragma once
// A check that a part is well-formed XML with namespaces, made by a parser of its
// own (expat, streaming, no tree) rather than by the component's reader, so that a
// fault shared by the reader and the writer cannot pass unseen. Internal to the
// component.
#include <optional>
#include <string>
#include <string_view>

namespace tavrello::workbook {

// nullopt when `bytes` (in UTF-8, or UTF-16 with its mark) is one well-formed XML
// document without a document type declaration; otherwise where and what is wrong
// ("line 1, column 120: not well-formed (invalid token)").
std::optional<std::string> CheckWellFormed(std::string_view bytes);

} // namespace tavrello::workbook
