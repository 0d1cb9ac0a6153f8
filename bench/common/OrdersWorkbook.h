#pragma once
// The workbook both workbook benchmarks measure the component and the batch program
// on: two sheets of `cells` cells, 5 columns a row (a text of its own per row, one of
// 10 categories, two numbers and a formula), so 40% text in shared strings.
#include "TwoSheetWorkbook.h"

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

// A workbook of `cells` cells over two sheets, 5 columns a row.
inline void GenerateOrders(const std::string& path, int cells)
{
    const int rows = std::max(1, cells / (2 * 5));
    static const char* categories[] = { "Hardware", "Software", "Services", "Training", "Support",
        "Licences", "Travel", "Office", "Marketing", "Research" };
    std::vector<std::string> strings;
    std::string sheets[2];
    for (int s = 0; s < 2; ++s) {
        std::string& x = sheets[s];
        x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships\"><dimension ref=\"A1:E"
            + std::to_string(rows) + "\"/><sheetData>";
        for (int r = 1; r <= rows; ++r) {
            std::string row = std::to_string(r);
            int name = int(strings.size());
            strings.push_back("Order line " + std::to_string(s * rows + r) + " for customer "
                + std::to_string(r % 977));
            const int category = int(r % 10); // the categories come first in the table
            x += "<row r=\"" + row + "\" spans=\"1:5\"><c r=\"A" + row + "\" t=\"s\"><v>"
                + std::to_string(name + 10) + "</v></c><c r=\"B" + row + "\" t=\"s\"><v>"
                + std::to_string(category) + "</v></c><c r=\"C" + row + "\"><v>"
                + std::to_string(r % 250) + "</v></c><c r=\"D" + row + "\" s=\"1\"><v>"
                + std::to_string(r * 1.25) + "</v></c><c r=\"E" + row + "\" s=\"1\"><f>C" + row
                + "*D" + row + "</f><v>" + std::to_string((r % 250) * r * 1.25) + "</v></c></row>";
        }
        x += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
             "header=\"0.3\" "
             "footer=\"0.3\"/></worksheet>";
    }
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\""
        + std::to_string(2 * rows * 2) + "\" uniqueCount=\"" + std::to_string(strings.size() + 10)
        + "\">";
    for (const char* c : categories)
        sst += std::string("<si><t>") + c + "</t></si>";
    for (const std::string& s : strings)
        sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    WriteTwoSheetWorkbook(
        path, { std::string("Orders"), std::string("Archive") }, sheets, sst, kStyles);
}

} // namespace bench
