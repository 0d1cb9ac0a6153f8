#include "platform/settings/SettingsStore.h"

#include "platform/Failure.h"

#include <QFile>
#include <QSettings>

namespace tavrello::settings {

namespace {

// A fresh QSettings for each access: Qt keeps the first error in status() for the
// life of the object, so one failed write would make every later one look failed.
// Qt shares the parsed file between objects, so this costs little.
struct Store {
    QSettings s{QSettings::IniFormat, QSettings::UserScope, QLatin1String(kApplication)};
    QSettings* operator->() { return &s; }
};
Store store() { return {}; }

QString fullKey(const char* key)
{
    return QLatin1String(kSection) + QLatin1Char('/') + QString::fromUtf8(key);
}

void restrictToOwner()
{
    // The store may hold the API key when no keyring runs: owner read/write only.
    QFile::setPermissions(store()->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

QString DefaultOf(const char* key)
{
    for (const auto& k : kKeys) {
        if (qstrcmp(k.key, key) == 0)
            return k.defaultValue ? QString::fromUtf8(k.defaultValue) : QString();
    }
    return {};
}

QString GetSetting(const char* key, const QString& defaultValue)
{
    const QVariant v = store()->value(fullKey(key));
    return v.isValid() ? v.toString() : defaultValue;
}

QString GetSetting(const char* key) { return GetSetting(key, DefaultOf(key)); }

void SaveSetting(const char* key, const QString& value)
{
    Store st;
    st->setValue(fullKey(key), value);
    st->sync();
    if (st->status() != QSettings::NoError)
        throw Failure("The settings could not be saved to " + st->fileName().toStdString()
                      + ". Check that the folder exists and that you may write to it.");
    restrictToOwner();
}

void DeleteSetting(const char* key)
{
    Store st;
    st->remove(fullKey(key));
    st->sync();
}

QString BoolText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

bool ParseBool(const char* key, const QString& text)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double n = text.trimmed().toDouble(&ok);
    if (ok)
        return n != 0;
    throw Failure("Type mismatch: the setting \"" + std::string(key) + "\" holds \""
                  + text.toStdString() + "\", which is not True or False.");
}

int ParseInt(const char* key, const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        throw Failure("Type mismatch: the setting \"" + std::string(key) + "\" holds \""
                      + text.toStdString() + "\", which is not a whole number.");
    return n;
}

QString StoreFilePath() { return store()->fileName(); }

} // namespace tavrello::settings
