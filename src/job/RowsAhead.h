#pragma once
// The translation memory's rows for a large workbook, read before its texts are known:
// the memory needs nothing of the workbook, so the batch program reads (and hashes) them
// on a second thread from the moment it opens the workbook, and looks the texts up among
// them once they are collected.
//
// Threads: ReadRowsAhead on any one thread, while no other uses the memory; FindAmong
// on any thread, while the text list is read only.
#include "job/TextSource.h"
#include "job/TranslationMemory.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrello::job {

struct HashedRows {
    MemoryRows read;
    std::vector<std::uint32_t> hashes; // TranslationTable::Hash of each row's source
};

// Every row of `direction` (TranslationMemory::ReadDirection) with its source hashed;
// nullopt for a memory larger than `atMostBytes`. Throws Failure as that does.
std::optional<HashedRows> ReadRowsAhead(
    TranslationMemory& memory, quint8 direction, bool answers, std::uint64_t atMostBytes);

// The memory's answers for each text of `texts` (by index) among `rows`.
Remembered FindAmong(HashedRows rows, const TextList& texts);

} // namespace tavrello::job
