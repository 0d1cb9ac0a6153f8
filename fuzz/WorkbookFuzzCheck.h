#pragma once
// One fuzz input through the workbook component (see WorkbookFuzzCheck.cpp): ""
// when it opens and saves cleanly or fails with a Failure, otherwise what went
// wrong. `folder` is a writable folder for the files it makes.
#include <cstddef>
#include <cstdint>
#include <string>

std::string CheckWorkbookInput(
    const std::uint8_t* data, std::size_t size, const std::string& folder);
