#pragma once
// The per-user settings store: text values under the application "Corvenna",
// section "Tavrello", kept in an INI file in the user's configuration folder
// (XDG_CONFIG_HOME, usually ~/.config/Corvenna.ini), readable by its owner only.
//
// Every key the program reads or writes is in the table below with its default;
// callers name keys through the constants, never as loose strings.
#include <QString>

namespace tavrello::settings {

inline constexpr const char* kApplication = "Corvenna";
inline constexpr const char* kSection = "Tavrello";

inline constexpr const char* GoogleKey = "GoogleKey";
inline constexpr const char* OutputFolder = "Output Folder";
inline constexpr const char* Option1 = "Option1";
inline constexpr const char* Option2 = "Option2";
inline constexpr const char* Option3 = "Option3";
inline constexpr const char* Option4 = "Option4";
inline constexpr const char* Option5 = "Option5";
inline constexpr const char* Combo1 = "Combo1";
inline constexpr const char* LastFolderDot = "LastFolderDot";
inline constexpr const char* LastFolder = "LastFolder";
inline constexpr const char* Extension = "Extension";
inline constexpr const char* Snapshot = "Snapshot";

struct KeyDefault {
    const char* key;
    const char* defaultValue; // nullptr: the caller supplies it (it is computed)
};

// The whole table of keys, in the order the settings dialog of a reader would show.
// "Output Folder" defaults to the desktop folder (computed by the window);
// "Snapshot" reads as "" at start-up and "False" when the samples are loaded, so
// both callers name their default.
inline constexpr KeyDefault kKeys[] = {
    {GoogleKey, ""},      {OutputFolder, nullptr}, {Option1, "True"},  {Option2, "False"},
    {Option3, "False"},   {Option4, "True"},       {Option5, "False"}, {Combo1, "0"},
    {LastFolderDot, ""},  {LastFolder, ""},        {Extension, "xls"}, {Snapshot, nullptr},
};

// The default of a key from the table; an empty text for keys whose default is
// computed by the caller.
QString DefaultOf(const char* key);

// Reads a key; `defaultValue` comes back only when the key is absent (a stored
// empty text reads as empty).
QString GetSetting(const char* key, const QString& defaultValue);
QString GetSetting(const char* key); // with the table's default

// Writes a key at once. Throws Failure when the store cannot be written.
void SaveSetting(const char* key, const QString& value);

// Removes a key (used by the key store when the key moves to the keyring).
void DeleteSetting(const char* key);

// Value texts of the store.
QString BoolText(bool value); // "True" / "False"
// "True"/"False" in any letter case, or a number (0 false). Throws Failure on
// anything else, naming the key and the value.
bool ParseBool(const char* key, const QString& text);
// A whole number in decimal. Throws Failure on anything else.
int ParseInt(const char* key, const QString& text);

// The file that holds the store (for tests and for the owner-only permissions).
QString StoreFilePath();

} // namespace tavrello::settings
