#pragma once
// Texts that need no translation and are left as they are: blank texts, web
// addresses, e-mail addresses, and texts without a letter of the source language
// (going to Thai: no Latin letter, as in Thai text, "12345", "2024-01-31", "—";
// going to English: no Thai letter).
#include <QString>
#include <QtGlobal>

namespace tavrello::job {

// `direction`: 0 English to Thai, 1 Thai to English.
bool NeedsNoTranslation(const QString& text, quint8 direction);

} // namespace tavrello::job
