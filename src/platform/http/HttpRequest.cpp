#include "platform/http/HttpRequest.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

namespace tavrello::http {

namespace {

int g_transferTimeout = 60000;
int g_requestDeadline = 300000;

// Qt reports an HTTP error status as a reply error (400 as ProtocolInvalidOperation,
// 403 as ContentAccessDenied, 407 as a proxy error, 5xx as server errors, ...); once
// a status line has arrived those are answers. Network-layer errors (a reset, a body
// cut short, a time-out) and a garbled answer are the transfer failing.
bool IsTransferFailure(QNetworkReply::NetworkError error, bool answered)
{
    const int code = int(error);
    if (code == 0)
        return false;
    return !answered || code < 100 || error == QNetworkReply::ProtocolFailure;
}

} // namespace

QNetworkAccessManager& SharedNetworkManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *manager;
}

void SetTransferTimeout(int milliseconds) { g_transferTimeout = milliseconds; }
int TransferTimeout() { return g_transferTimeout; }
void SetRequestDeadline(int milliseconds) { g_requestDeadline = milliseconds; }
int RequestDeadline() { return g_requestDeadline; }

HttpRequest::HttpRequest(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpRequest::onTimeout);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpRequest::onDeadline);
}

HttpRequest::~HttpRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
        delete m_reply.data();
    }
}

void HttpRequest::Open(const QByteArray& method, const QByteArray& address)
{
    m_method = method;
    m_address = address;
    m_headers.clear();
}

void HttpRequest::SetRequestHeader(const QByteArray& name, const QByteArray& value)
{
    m_headers.append({ name, value });
}

void HttpRequest::Send(const QByteArray& body)
{
    QNetworkRequest request(QUrl::fromEncoded(m_address, QUrl::StrictMode));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto& [name, value] : m_headers)
        request.setRawHeader(name, value);

    QNetworkAccessManager& manager = SharedNetworkManager();
    if (m_method == "GET" && body.isEmpty())
        m_reply = manager.get(request);
    else
        m_reply = manager.sendCustomRequest(request, m_method, body);

    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpRequest::onMetaDataChanged);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpRequest::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpRequest::onFinished);
    if (m_limit <= 0)
        m_limit = (qint64(1) << 20) + 64 * (qint64(m_address.size()) + qint64(body.size()));
    // Qt keeps no more than this unread, so a flood waits for us rather than for memory.
    m_reply->setReadBufferSize(1 << 20);
    m_timer.start(g_transferTimeout);
    m_deadline.start(g_requestDeadline);
}

QByteArray HttpRequest::GetResponseHeader(const QByteArray& name, bool* found) const
{
    const bool has = m_reply && m_reply->hasRawHeader(name);
    if (found)
        *found = has;
    return has ? m_reply->rawHeader(name) : QByteArray();
}

QString HttpRequest::ResponseText() const
{
    QByteArray charset = "UTF-8";
    const QByteArray contentType = GetResponseHeader("Content-Type");
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().replace('"', "");
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(m_body);
}

void HttpRequest::onMetaDataChanged()
{
    if (m_started || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_started = true;
    m_timer.start(g_transferTimeout);
    m_status = status.toInt();
    m_statusText = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // An answer that announces more than the limit is not waited for.
    bool number = false;
    const qint64 announced = GetResponseHeader("Content-Length").trimmed().toLongLong(&number);
    if (number && overLimit(announced))
        return;
    emit ResponseStart(m_status, QString::fromLatin1(GetResponseHeader("Content-Type")));
}

void HttpRequest::onReadyRead()
{
    if (!m_reply || m_done)
        return;
    if (!m_started)
        onMetaDataChanged();
    if (m_done)
        return; // refused when its headers arrived
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    if (overLimit(qint64(m_body.size()) + qint64(chunk.size())))
        return;
    m_timer.start(g_transferTimeout);
    m_body += chunk;
    emit ResponseDataAvailable(chunk);
}

void HttpRequest::onFinished()
{
    if (!m_reply || m_done)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    const bool answered = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (IsTransferFailure(error, answered)) {
        fail(int(error), m_reply->errorString());
        return;
    }
    if (!m_started)
        onMetaDataChanged();
    if (m_reply && !m_done && m_reply->bytesAvailable() > 0)
        onReadyRead();
    if (m_done)
        return; // refused while it was read
    m_done = true;
    m_timer.stop();
    m_deadline.stop();
    emit ResponseFinished();
}

void HttpRequest::onTimeout()
{
    if (m_done || !m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->abort();
    fail(int(QNetworkReply::TimeoutError),
        QStringLiteral("The server did not answer within %1 seconds")
            .arg(g_transferTimeout / 1000.0));
}

void HttpRequest::onDeadline()
{
    if (m_done || !m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->abort();
    fail(int(QNetworkReply::TimeoutError),
        QStringLiteral("The server did not complete its answer within %1 seconds")
            .arg(g_requestDeadline / 1000.0));
}

bool HttpRequest::overLimit(qint64 bytes)
{
    if (bytes <= m_limit || m_done || !m_reply)
        return false;
    m_reply->disconnect(this);
    m_reply->abort();
    m_body.clear();
    fail(int(QNetworkReply::ProtocolFailure),
        QStringLiteral("The server's answer is larger than the %1 bytes expected for this "
                       "request, so it was not read")
            .arg(m_limit));
    return true;
}

void HttpRequest::fail(int number, const QString& description)
{
    m_done = true;
    m_timer.stop();
    m_deadline.stop();
    // Qt's messages quote the address, query and all, in one form or another.
    QString text = description;
    const QUrl url = QUrl::fromEncoded(m_address);
    const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    for (const QString& form : { url.toString(), url.toDisplayString(),
             QString::fromLatin1(url.toEncoded()), QString::fromLatin1(m_address) }) {
        if (!form.isEmpty())
            text.replace(form, bare.toString());
    }
    emit Error(number, text);
}

} // namespace tavrello::http
