// The API key store without a keyring: the owner-only settings file.
#include "platform/settings/KeyStore.h"
#include "platform/settings/SettingsStore.h"

#include <QFile>
#include <QtTest>

using namespace tavrello;

class KeyStore : public QObject {
    Q_OBJECT
private slots:
    void storesInTheSettingsWithoutKeyring()
    {
        QVERIFY(qEnvironmentVariableIsSet("TAVRELLO_NO_KEYRING"));
        keystore::StoreApiKey(QStringLiteral("AIza-first"));
        QCOMPARE(keystore::LoadApiKey(), QStringLiteral("AIza-first"));
        QCOMPARE(settings::GetSetting(settings::GoogleKey), QStringLiteral("AIza-first"));
        const QFile::Permissions p = QFile::permissions(settings::StoreFilePath());
        QCOMPARE(p & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
        keystore::StoreApiKey(QString());
        QCOMPARE(keystore::LoadApiKey(), QString());
    }

    void noSessionBusNeitherHangsNorLosesTheKey()
    {
        // A keyring that cannot be reached falls back to the settings store.
        keystore::StoreApiKey(QStringLiteral("AIza-second"));
        const QByteArray saved = qgetenv("TAVRELLO_NO_KEYRING");
        qunsetenv("TAVRELLO_NO_KEYRING");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrello-test-bus");
        const QString loaded = keystore::LoadApiKey();
        keystore::StoreApiKey(QStringLiteral("AIza-third"));
        qputenv("TAVRELLO_NO_KEYRING", saved);
        QCOMPARE(loaded, QStringLiteral("AIza-second"));
        QCOMPARE(settings::GetSetting(settings::GoogleKey), QStringLiteral("AIza-third"));
    }
};

QTEST_GUILESS_MAIN(KeyStore)
#include "tst_KeyStore.moc"
