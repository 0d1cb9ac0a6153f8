#pragma once
// What the workbook translator (clsWorkbook) needs from whoever runs it: the
// direction chosen at that moment, the progress bar and its status line, and a
// chance to let pending events run. The main window implements it; the batch
// program has its own.
#include <QString>

namespace tavrello {

class ConversionHost {
public:
    virtual ~ConversionHost() = default;

    // The position of the chosen entry of the direction list: 0 English to Thai,
    // anything else Thai to English. Read afresh at the start of each operation.
    virtual int DirectionIndex() const = 0;

    // Sets the progress bar's range to 0..100 and its value to mVal.
    virtual void SetProgressBar1(int mVal) = 0;

    // Sets the progress bar's text line (the status line "old -> new").
    virtual void SetProgressText(const QString& text) = 0;

    // Lets pending window events run (once per visited cell in the sheet walk).
    virtual void ProcessEvents() = 0;
};

} // namespace tavrello
