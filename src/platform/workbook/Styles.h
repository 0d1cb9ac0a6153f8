#pragma once
// The number formats of a workbook's cell styles, read from its styles part
// (only what the displayed text of a cell needs). Internal to the component.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::workbook {

class Styles {
public:
    Styles() = default;
    // Reads the styles part (UTF-8). Throws a Fault naming the part and line.
    void Load(const std::string& text, const std::string& partName);

    // The number format code of a cell style (its s attribute); "General" for a
    // style that does not exist or names no known format.
    std::string_view FormatCode(std::size_t styleIndex) const;

private:
    std::vector<int> xfNumFmt_;
    std::map<int, std::string> custom_;
};

} // namespace tavrello::workbook
