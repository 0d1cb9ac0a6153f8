#include "translation/Endpoint.h"

#include "platform/Failure.h"

#include <QHostAddress>
#include <QUrl>

namespace tavrello {

namespace {

bool IsLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

QString CheckedEndpoint(const QString& address)
{
    QString text = address.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty()) {
        throw Failure("The translation service address \"" + address.toStdString()
            + "\" is not a web address such as https://translation.googleapis.com. "
              "Correct or remove the environment variable TAVRELLO_ENDPOINT.");
    }
    if (scheme == QLatin1String("http") && !IsLoopbackHost(url.host())) {
        throw Failure("The translation service address \"" + address.toStdString()
            + "\" uses plain http to another computer, so your API key would travel "
              "unencrypted. Use an https:// address in TAVRELLO_ENDPOINT.");
    }
    return text;
}

QString TranslationEndpoint()
{
    const QString configured = qEnvironmentVariable("TAVRELLO_ENDPOINT");
    if (configured.trimmed().isEmpty())
        return QString::fromLatin1(kDefaultTranslationEndpoint);
    return CheckedEndpoint(configured);
}

} // namespace tavrello
