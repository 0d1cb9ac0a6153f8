#pragma once
// The ordered list of files for the next conversion run: one full path a entry,
// positions 1 to Count, new entries at the end, duplicates allowed. The window's list
// control holds the entries; the routines that fill the list see only this interface.
#include <QString>

namespace tavrello {

class FileList {
public:
    virtual ~FileList() = default;
    virtual int Count() const = 0;
    // The path at a position from 1 to Count.
    virtual QString TextAt(int position) const = 0;
    // Appends one entry at the end, the text as given.
    virtual void Add(const QString& path) = 0;
};

} // namespace tavrello
