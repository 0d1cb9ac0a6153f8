#pragma once
// Structured references to table columns in formula text ("Sales[Amount]",
// "Sales[[#This Row],[Amount]]", "Sales[@Amount]", "Sales[[Q1]:[Q4]]"), and
// their renaming when a table column is renamed. Internal to the component.
#include <optional>
#include <string>
#include <string_view>

namespace tavrello::workbook {

// Rewrites every reference to the column `oldName` of the table called
// `tableName` (or `displayName`) so that it names `newName`. With `ownTable` the
// formula belongs to that table (a calculated column, a totals formula, a cell
// inside it), and references without a table name ("[@Amount]") count as well.
// Names compare ignoring letter case. Text in string literals and quoted sheet
// names is left alone. nullopt when nothing changed.
std::optional<std::string> RenameColumnReferences(std::string_view formula,
    std::string_view tableName, std::string_view displayName, std::string_view oldName,
    std::string_view newName, bool ownTable);

// A column name as a structured reference writes it inside brackets: ' before
// each of [ ] # '.
std::string EscapeColumnName(std::string_view name);
std::string UnescapeColumnName(std::string_view escaped);

} // namespace tavrello::workbook
