#pragma once
// The shipped sample workbooks. At the first start the files of the Samples folder
// beside the program are recorded, scrambled, in the setting "Snapshot"; "Load
// Sample/Example Files" lists the recorded files that still exist.
#include "filelist/FileList.h"

#include <QString>

namespace tavrello {

inline constexpr const char* kScrambleKey = "mirtalex";

// A character-by-character shift by the key, repeated over the text, on the UTF-8
// bytes of the text: each byte b becomes b + k, less 255 above 255. The result holds
// one character (code 1 to 255) a byte. Pending events run before each byte. A text
// of more than 32767 bytes fails with an overflow.
QString ScrambleText(const QString& text, const QString& key);
// The reverse: each code c becomes c - k, plus 255 below 1; the bytes read as UTF-8.
QString UnscrambleText(const QString& text, const QString& key);

// The Samples folder beside the program.
QString SamplesFolder();

// Records the openable files of the Samples folder in "Snapshot".
void StoreSampleSnapshot();

// Lists the recorded sample files that exist and are not listed yet, then asks
// whether to open the Samples folder; on Yes hands it to the desktop.
void LoadSampleFiles(FileList& list);

} // namespace tavrello
