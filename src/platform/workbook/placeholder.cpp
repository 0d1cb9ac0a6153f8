// Replaced by the workbook component.
