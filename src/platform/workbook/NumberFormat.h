// The displayed text of a number under a spreadsheet number format code.
//
// A cell stores a number; what the user sees (and what a range's Text gives) is
// that number run through the cell's number format. These functions reproduce
// the text the spreadsheet application shows for the en-US locale in a column
// wide enough for it: General, the built-in formats and custom codes (digit
// placeholders 0 # ?, thousands and scaling commas, %, E+/E-, fractions, quoted
// and escaped literals, _x and *x, colours, conditions, up to four sections,
// currency brackets, dates and times in the 1900 or 1904 date system).
//
// Nothing here throws: a code that cannot be read, or uses something this
// module does not know, gives the General text instead. Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tavrello::workbook {

// The displayed text of a number under a number format code as the spreadsheet
// application shows it in a cell wide enough; unknown or unsupported codes fall back to General.
// date1904 selects the 1904 date system (serial 0 is 1904-01-01) instead of the 1900 one
// (serial 1 is 1900-01-01, with the application's phantom 1900-02-29 at serial 60).
std::string FormatNumber(double value, std::string_view formatCode, bool date1904);

// The format code of a built-in numFmtId (0-49 as the application defines them for the en-US
// locale, e.g. 0 "General", 1 "0", 2 "0.00", 3 "#,##0", 4 "#,##0.00", 9 "0%", 10 "0.00%",
// 11 "0.00E+00", 12 "# ?/?", 14 "m/d/yyyy", 22 "m/d/yyyy h:mm", ...); empty if none.
std::string_view BuiltinFormatCode(int numFmtId);

// Whether a format code shows dates or times (so a caller can treat the cell as a date).
bool IsDateFormat(std::string_view formatCode);

} // namespace tavrello::workbook
