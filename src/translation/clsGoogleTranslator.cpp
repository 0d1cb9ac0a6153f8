#include "translation/clsGoogleTranslator.h"

#include "platform/dialogs/ErrorReport.h"
#include "platform/http/HttpRequest.h"
#include "translation/Endpoint.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/TranslatorText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace tavrello {

namespace {

std::function<void(bool)>& WaitCursorHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

int g_retryBaseDelay = 1000;
constexpr int kRetries = 3;

// Lets events run until `done` says so, sleeping while there are none.
template <typename Done> void WaitFor(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Pause(int milliseconds)
{
    bool elapsed = false;
    QTimer::singleShot(milliseconds, [&elapsed] { elapsed = true; });
    WaitFor([&elapsed] { return elapsed; });
}

template <typename... Args> void RaiseIgnoringFailures(Args&&... emitter)
{
    // A listener that fails must not break the exchange.
    try {
        (emitter(), ...);
    } catch (...) {
    }
}

} // namespace

void SetWaitCursorHook(std::function<void(bool)> hook) { WaitCursorHook() = std::move(hook); }

void clsGoogleTranslator::SetRetryBaseDelay(int milliseconds) { g_retryBaseDelay = milliseconds; }

clsGoogleTranslator::clsGoogleTranslator(QObject* parent)
    : QObject(parent)
    , m_googleApiKey(CurrentApiKey)
{
}

clsGoogleTranslator::~clsGoogleTranslator() = default;

QString clsGoogleTranslator::StartTranslate()
{
    // A text longer than a cell holds (a damaged workbook's) is not sent.
    if (m_translateSource.size() > translation::kMaxCellText)
        throw Failure(translation::TooLongDescription(m_translateSource.size()).toStdString());
    SendAndWait();
    if (m_transportFailed)
        throw AlreadyReported(m_failureDescription.toStdString());
    return ExtractTranslatedText();
}

QString clsGoogleTranslator::TestTranslate()
{
    SendAndWait();
    if (m_transportFailed)
        return QStringLiteral("The key could not be tested. Reason: ") + m_failureDescription;
    return translation::KeyTestSentence(m_responseStatus, m_responseContent.toUtf8());
}

void clsGoogleTranslator::SendAndWait()
{
    const QString source = LanguageCode(m_translateFrom);
    const QString target = LanguageCode(m_translateTo);
    const QByteArray endpoint = QUrl(TranslationEndpoint()).toEncoded(QUrl::StripTrailingSlash);
    const QByteArray query
        = translation::QueryString(m_googleApiKey, source, target, m_translateSource);
    const QByteArray path = endpoint + translation::kTranslatePath;

    // Long texts would make an address that servers and proxies refuse: send the same
    // keys in the body instead.
    QByteArray address = path + '?' + query;
    QByteArray method = "GET";
    QByteArray body;
    if (address.size() > translation::kMaxGetAddressLength) {
        address = path;
        method = "POST";
        body = query;
    }

    for (int attempt = 0;; ++attempt) {
        SendOnce(method, address, body);
        WaitUntilDone();
        if (m_transportFailed || attempt >= kRetries || !IsBusyAnswer())
            break;
        Pause(g_retryBaseDelay << attempt);
    }
}

void clsGoogleTranslator::SendOnce(
    const QByteArray& method, const QByteArray& address, const QByteArray& body)
{
    m_expectedLength = 0;
    m_receivedLength = 0;
    m_responseStatus = 0;
    m_transportFailed = false;
    m_failureDescription.clear();

    auto request = std::make_unique<http::HttpRequest>();
    connect(request.get(), &http::HttpRequest::ResponseStart, this,
        &clsGoogleTranslator::OnResponseStart);
    connect(request.get(), &http::HttpRequest::ResponseDataAvailable, this,
        &clsGoogleTranslator::OnResponseDataAvailable);
    connect(request.get(), &http::HttpRequest::ResponseFinished, this,
        &clsGoogleTranslator::OnResponseFinished);
    connect(request.get(), &http::HttpRequest::Error, this, &clsGoogleTranslator::OnError);
    m_httpRequester = std::move(request);

    m_httpRequester->Open(method, address);
    for (const auto& header : translation::kRequestHeaders)
        m_httpRequester->SetRequestHeader(header[0], header[1]);
    if (method == "POST") {
        m_httpRequester->SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
        m_httpRequester->SetRequestHeader("X-HTTP-Method-Override", "GET");
    }
    m_httpRequester->Send(body);
    m_requestFinished = false;
}

void clsGoogleTranslator::WaitUntilDone()
{
    WaitFor([this] { return m_requestFinished || m_transportFailed; });
    // Out of the request's own notification now: the released object may go.
    m_released.reset();
    if (m_waitCursorShown)
        SetWaitCursor(false);
}

bool clsGoogleTranslator::IsBusyAnswer() const
{
    return translation::IsBusyAnswer(m_responseStatus, m_responseContent.toUtf8());
}

QString clsGoogleTranslator::ExtractTranslatedText() const
{
    const std::optional<QString> text = translation::TranslatedTextOf(m_responseContent.toUtf8());
    if (!text) {
        const QByteArray body = m_responseContent.toUtf8();
        const std::string description
            = translation::NoTranslationDescription(m_responseStatus, body, m_googleApiKey)
                  .toStdString();
        if (translation::IsRefusal(m_responseStatus, body))
            throw ServiceRefused(description);
        throw Failure(description);
    }
    return translation::DecodeCharacterReferences(*text);
}

QString clsGoogleTranslator::CutKey(QString text) const
{
    return translation::RemoveKey(std::move(text), m_googleApiKey);
}

void clsGoogleTranslator::SetWaitCursor(bool flag)
{
    m_waitCursorShown = flag;
    if (WaitCursorHook())
        WaitCursorHook()(flag);
}

void clsGoogleTranslator::OnResponseStart(int status, const QString& /*contentType*/)
{
    m_responseStatus = status;
    SetWaitCursor(true);
    bool found = false;
    bool number = false;
    const qint32 length
        = m_httpRequester->GetResponseHeader("Content-Length", &found).trimmed().toInt(&number);
    if (found && number)
        m_expectedLength = length;
    RaiseIgnoringFailures([&] { emit RequestProgress(m_receivedLength, m_expectedLength, 0.0); });
}

void clsGoogleTranslator::OnResponseDataAvailable(const QByteArray& chunk)
{
    m_receivedLength += qint32(chunk.size());
    double percent = 0.0;
    if (m_expectedLength != 0)
        percent = std::round(double(m_receivedLength) / double(m_expectedLength) * 100.0 * 100.0)
            / 100.0;
    RaiseIgnoringFailures(
        [&] { emit RequestProgress(m_receivedLength, m_expectedLength, percent); });
    SetWaitCursor(false);
}

void clsGoogleTranslator::OnResponseFinished()
{
    bool found = false;
    bool number = false;
    const qint32 length
        = m_httpRequester->GetResponseHeader("Content-Length", &found).trimmed().toInt(&number);
    if (found && number)
        m_expectedLength = length;
    m_responseContent = m_httpRequester->ResponseText();
    RaiseIgnoringFailures([&] { emit RequestProgress(100, 100, 100.0); });
    m_released = std::move(m_httpRequester);
    m_requestFinished = true;
    SetWaitCursor(false);
}

void clsGoogleTranslator::OnError(int number, const QString& description)
{
    QString text = CutKey(description);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    m_failureDescription = QStringLiteral("The translation service could not be reached: ") + text
        + QStringLiteral(" Check the internet connection and try again.");
    m_transportFailed = true;
    RaiseIgnoringFailures([&] { emit RequestError(number, m_failureDescription); });
}

} // namespace tavrello
