#include "translation/ModTranslatorSettings.h"

#include "translation/clsGoogleTranslator.h"

namespace tavrello {

QString CurrentApiKey;

const LanguageRow kLanguageTable[107] = {
    { "AFRIKAANS", "af" },
    { "ALBANIAN", "sq" },
    { "AMHARIC", "am" },
    { "ARABIC", "ar" },
    { "ARMENIAN", "hy" },
    { "AZERBAIJANI", "az" },
    { "BASQUE", "eu" },
    { "BELARUSIAN", "be" },
    { "BENGALI", "bn" },
    { "BIHARI", "bh" },
    { "BRETON", "br" },
    { "BULGARIAN", "bg" },
    { "BURMESE", "my" },
    { "CATALAN", "ca" },
    { "CHEROKEE", "chr" },
    { "CHINESE", "zh" },
    { "CHINESE_SIMPLIFIED", "zh-CN" },
    { "CHINESE_TRADITIONAL", "zh-TW" },
    { "CORSICAN", "co" },
    { "CROATIAN", "hr" },
    { "CZECH", "cs" },
    { "DANISH", "da" },
    { "DHIVEHI", "dv" },
    { "DUTCH", "nl" },
    { "ENGLISH", "en" },
    { "ESPERANTO", "eo" },
    { "ESTONIAN", "et" },
    { "FAROESE", "fo" },
    { "FILIPINO", "tl" },
    { "FINNISH", "fi" },
    { "FRENCH", "fr" },
    { "FRISIAN", "fy" },
    { "GALICIAN", "gl" },
    { "GEORGIAN", "ka" },
    { "GERMAN", "de" },
    { "GREEK", "el" },
    { "GUJARATI", "gu" },
    { "HAITIAN_CREOLE", "ht" },
    { "HEBREW", "iw" },
    { "HINDI", "hi" },
    { "HUNGARIAN", "hu" },
    { "ICELANDIC", "is" },
    { "INDONESIAN", "id" },
    { "INUKTITUT", "iu" },
    { "IRISH", "ga" },
    { "ITALIAN", "it" },
    { "JAPANESE", "ja" },
    { "JAVANESE", "jw" },
    { "KANNADA", "kn" },
    { "KAZAKH", "kk" },
    { "KHMER", "km" },
    { "KOREAN", "ko" },
    { "KURDISH", "ku" },
    { "KYRGYZ", "ky" },
    { "LAO", "lo" },
    { "LATIN", "la" },
    { "LATVIAN", "lv" },
    { "LITHUANIAN", "lt" },
    { "LUXEMBOURGISH", "lb" },
    { "MACEDONIAN", "mk" },
    { "MALAY", "ms" },
    { "MALAYALAM", "ml" },
    { "MALTESE", "mt" },
    { "MAORI", "mi" },
    { "MARATHI", "mr" },
    { "MONGOLIAN", "mn" },
    { "NEPALI", "ne" },
    { "NORWEGIAN", "no" },
    { "OCCITAN", "oc" },
    { "ORIYA", "or" },
    { "PASHTO", "ps" },
    { "PERSIAN", "fa" },
    { "POLISH", "pl" },
    { "PORTUGUESE", "pt" },
    { "PORTUGUESE_PORTUGAL", "pt-PT" },
    { "PUNJABI", "pa" },
    { "QUECHUA", "qu" },
    { "ROMANIAN", "ro" },
    { "RUSSIAN", "ru" },
    { "SANSKRIT", "sa" },
    { "SCOTS_GAELIC", "gd" },
    { "SERBIAN", "sr" },
    { "SINDHI", "sd" },
    { "SINHALESE", "si" },
    { "SLOVAK", "sk" },
    { "SLOVENIAN", "sl" },
    { "SPANISH", "es" },
    { "SUNDANESE", "su" },
    { "SWAHILI", "sw" },
    { "SWEDISH", "sv" },
    { "SYRIAC", "syr" },
    { "TAJIK", "tg" },
    { "TAMIL", "ta" },
    { "TATAR", "tt" },
    { "TELUGU", "te" },
    { "THAI", "th" },
    { "TIBETAN", "bo" },
    { "TONGA", "to" },
    { "TURKISH", "tr" },
    { "UKRAINIAN", "uk" },
    { "URDU", "ur" },
    { "UZBEK", "uz" },
    { "UIGHUR", "ug" },
    { "VIETNAMESE", "vi" },
    { "WELSH", "cy" },
    { "YIDDISH", "yi" },
    { "YORUBA", "yo" },
};

QString LanguageCode(const QString& name)
{
    const QString upper = name.toUpper();
    for (const LanguageRow& row : kLanguageTable) {
        if (upper == QLatin1String(row.name))
            return QString::fromLatin1(row.code);
    }
    return QStringLiteral("auto");
}

std::unique_ptr<clsGoogleTranslator> NewTranslator(quint8 direction)
{
    auto translator = std::make_unique<clsGoogleTranslator>();
    translator->SetGoogleAPIKey(CurrentApiKey);
    if (direction == kEnglishToThai) {
        translator->SetTranslateFrom(QStringLiteral("english"));
        translator->SetTranslateTo(QStringLiteral("Thai"));
    } else {
        translator->SetTranslateFrom(QStringLiteral("Thai"));
        translator->SetTranslateTo(QStringLiteral("english"));
    }
    return translator;
}

} // namespace tavrello
