#pragma once
// Texts that need no translation and are left as they are: blank texts, web
// addresses, e-mail addresses, and texts without a letter of the source language
// (going to Thai: no Latin letter, as in Thai text, "12345", "2024-01-31", "—";
// going to English: no Thai letter).
#include <QString>
#include <QtGlobal>
#include <string_view>

namespace tavrello::job {

// `direction`: 0 English to Thai, 1 Thai to English.
bool NeedsNoTranslation(const QString& text, quint8 direction);
// The same for a text as UTF-8.
bool NeedsNoTranslation(std::string_view text, quint8 direction);

// The code point at `at` of UTF-8 `text`, `at` moved past it; false (nothing moved)
// where the bytes are no valid UTF-8.
bool NextCodePoint(std::string_view text, std::size_t& at, char32_t& c);

} // namespace tavrello::job
