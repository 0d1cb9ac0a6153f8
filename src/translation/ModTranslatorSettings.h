#pragma once
// What the rest of the program shares about translation: the API key in use, the
// table from language names to the service's codes, and the factory that hands out
// translators already set up for one of the two directions.
#include <QString>
#include <QtGlobal>
#include <memory>

namespace tavrello {

class clsGoogleTranslator;

// The process-wide API key that every new translator takes. Empty at start; the
// window's start-up loads it from the key store, "Enter Your API Key" replaces it.
extern QString CurrentApiKey;

struct LanguageRow {
    const char* name; // upper case, words joined by "_"
    const char* code; // exactly as the service expects it
};

// The 107 languages the service knows, by name.
extern const LanguageRow kLanguageTable[107];

// The service's code for a language name, compared after turning the name to upper
// case (nothing else: blanks are not trimmed). "auto" for a name not in the table,
// the empty name included. Never fails.
QString LanguageCode(const QString& name);

// The two directions of the direction list: 0 is English to Thai, every other value
// Thai to English.
inline constexpr quint8 kEnglishToThai = 0;
inline constexpr quint8 kThaiToEnglish = 1;

// A new translator, owned by the caller, holding CurrentApiKey as it is now (later
// changes of CurrentApiKey do not reach it) and the languages of the direction:
// 0 -> from "english" to "Thai", 1..255 -> from "Thai" to "english". Its
// TranslateSource is empty. Never fails, not even while CurrentApiKey is empty.
std::unique_ptr<clsGoogleTranslator> NewTranslator(quint8 direction);

} // namespace tavrello
