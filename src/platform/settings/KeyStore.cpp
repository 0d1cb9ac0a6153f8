#include "platform/settings/KeyStore.h"

#include "platform/Failure.h"
#include "platform/settings/SettingsStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>
#include <unistd.h>

namespace tavrello::keystore {

namespace {

constexpr const char* kKeyringService = "Tavrello";
// Long enough for the keyring to ask the user to unlock it; short enough that a
// keyring that never answers does not stall the program for good.
constexpr int kKeyringWaitMs = 15000;

bool KeyringAllowed()
{
    if (qEnvironmentVariableIsSet("TAVRELLO_NO_KEYRING"))
        return false;
    if (!QCoreApplication::instance())
        return false;
    // The Secret Service is reached over the session bus; without one, don't ask.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    return QFileInfo::exists(QStringLiteral("/run/user/%1/bus").arg(getuid()));
}

// Runs a keyring job to its end or to the time limit. The job deletes itself when it
// finishes, also after we stopped waiting for it.
bool RunJob(QKeychain::Job* job)
{
    QPointer<QKeychain::Job> guard(job);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(kKeyringWaitMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec();
    if (!finished && guard)
        guard->disconnect(); // the callers' handlers point into their own frames

    return finished;
}

} // namespace

QString LoadApiKey()
{
    if (KeyringAllowed()) {
        auto* job = new QKeychain::ReadPasswordJob(QLatin1String(kKeyringService));
        job->setKey(QLatin1String(settings::GoogleKey));
        QString key;
        bool found = false;
        QObject::connect(job, &QKeychain::Job::finished, job, [&key, &found, job] {
            if (job->error() == QKeychain::NoError) {
                key = job->textData();
                found = true;
            }
        });
        const bool finished = RunJob(job);
        if (finished && found)
            return key;
    }
    return settings::GetSetting(settings::GoogleKey, QString());
}

void StoreApiKey(const QString& key)
{
    if (KeyringAllowed()) {
        auto* job = new QKeychain::WritePasswordJob(QLatin1String(kKeyringService));
        job->setKey(QLatin1String(settings::GoogleKey));
        job->setTextData(key);
        bool stored = false;
        QObject::connect(job, &QKeychain::Job::finished, job,
            [&stored, job] { stored = job->error() == QKeychain::NoError; });
        if (RunJob(job) && stored) {
            // The keyring holds it now; no copy stays in the clear.
            settings::DeleteSetting(settings::GoogleKey);
            return;
        }
    }
    settings::SaveSetting(settings::GoogleKey, key);
}

} // namespace tavrello::keystore
