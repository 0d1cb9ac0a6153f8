#pragma once
// One fuzz input through the workbook component (see WorkbookFuzzCheck.cpp): ""
// when it opens and saves cleanly or fails with a Failure, otherwise what went
// wrong. `folder` is a writable folder for the files it makes.
#include <cstddef>
#include <cstdint>
#include <string>

std::string CheckWorkbookInput(
    const std::uint8_t* data, std::size_t size, const std::string& folder);

// Everything a workbook opened only for its texts tells, as a dry run reads it: the
// description of each failure (opening, each sheet, each kind of text besides the
// cells) or what it gives, the text constants of each worksheet (and of its block
// A1:C5) and the texts of every kind besides the cells, in order.
std::string TextsAsRead(const std::string& path, bool textsOnly);
// "" when the workbook at `path` read only for its texts tells the same as read in
// full, on one thread and on two; otherwise what differs.
std::string CheckTextsOnly(const std::string& path);

// Every stored cell of every worksheet as read in full (its kind, flags, value and
// displayed text), the used range, or the description of each failure.
std::string CellsAsRead(const std::string& path);
// "" when the workbook at `path` reads the same with the cells written the plain way read
// whole at once as read token by token (xml::SetReadPlainCells); otherwise what differs.
std::string CheckPlainCells(const std::string& path);
