#pragma once
// Formatted runs of text in a part held as a tree: the <r> runs of spreadsheet
// text (comments, rich strings) and the <a:r> runs of drawing text (shapes, chart
// titles). Internal to the component.
#include "platform/workbook/ReaderTexts.h"
#include "platform/workbook/WorkbookData.h"

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tavrello::workbook {

// Adjacent runs of one paragraph or text item, each a run element with its text in
// a child "t"; or a lone text element (plain spreadsheet text).
struct RunGroup {
    std::vector<pugi::xml_node> runs;
    bool lone = false; // runs[0] is the text element itself
    bool spreadsheet = false; // text uses the _xHHHH_ escapes of spreadsheet text
};

std::vector<TextRun> ReadRuns(const RunGroup& group);
// Replaces the runs by one run a piece, each a copy of the run its source names.
void WriteRuns(RunGroup& group, const std::vector<TextRun>& pieces);

// Spreadsheet text for a tree that escapes XML itself: control characters as
// _xHHHH_, a literal "_xHHHH" protected as "_x005F_xHHHH".
std::string OoxmlEscapes(std::string_view text);
std::string DecodeOoxmlText(std::string_view text);

// A slot over a run group of `part`: writing marks the part and the workbook
// (`modified`) changed.
TextSlot RunSlot(TextKind kind, int sheetIndex, std::string where, RunGroup group, XmlPart* part,
    bool* modified);

// The text element child ("t" of either namespace) of a run.
pugi::xml_node TextChild(pugi::xml_node run);

bool HasLetters(std::string_view text);

} // namespace tavrello::workbook
