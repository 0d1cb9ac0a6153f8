#pragma once
// The HTTP request object the translator drives: one request, sent asynchronously,
// reporting its progress through four notifications that are delivered on the
// thread that made it while that thread lets events run (never during the calls
// below).
//
//   ResponseStart(status, contentType)  once, when the status line and headers arrived
//   ResponseDataAvailable(chunk)        for every piece of the body as it arrives
//   ResponseFinished()                  once, when the whole body is there
//   Error(number, description)          instead of ResponseFinished, on a transport
//                                       failure (refused, reset, cut short, time-out)
//
// Every request goes through one process-wide QNetworkAccessManager, so connections
// to the same host are kept alive and reused. An HTTP error status (4xx, 5xx) is an
// answer like any other; redirects are not followed (their body is the answer);
// HTTP/1.1 only; TLS certificates are verified. A request that receives nothing for
// 60 seconds fails with a time-out, and so does one not complete within its overall
// deadline (5 minutes), however its answer trickles in. An answer body larger than
// the request's limit (by default 1 MiB plus 64 bytes for every byte sent) is not
// read further: the request fails.
//
// Error numbers are those of QNetworkReply::NetworkError (4 for a time-out).
// Descriptions are Qt's own, with the request's address shown without its query
// (which may hold a secret); callers still cut their secrets out of what they show.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace tavrello::http {

// The one manager of the process, created on first use as a child of the
// application object.
QNetworkAccessManager& SharedNetworkManager();

// How long a request may receive nothing before it fails (60,000 ms). Tests shorten it.
void SetTransferTimeout(int milliseconds);
int TransferTimeout();
// How long a request may take in all (300,000 ms). Tests shorten it.
void SetRequestDeadline(int milliseconds);
int RequestDeadline();

class HttpRequest : public QObject {
    Q_OBJECT
public:
    explicit HttpRequest(QObject* parent = nullptr);
    // Aborts a request still under way; no notification follows.
    ~HttpRequest() override;

    // Nothing is sent yet. `address` must be fully encoded (QUrl::StrictMode).
    void Open(const QByteArray& method, const QByteArray& address);
    // Headers go out in the order they are set.
    void SetRequestHeader(const QByteArray& name, const QByteArray& value);
    // The most answer body bytes taken; 0 (the default) for 1 MiB plus 64 bytes for
    // every byte of the address and body sent. Set before Send.
    void SetResponseLimit(qint64 bytes) { m_limit = bytes; }
    // Returns at once; the exchange goes on while the caller lets events run.
    void Send(const QByteArray& body = {});

    // After ResponseStart: the status and a header's value (nullopt-like empty and
    // `found` false when absent).
    int Status() const { return m_status; }
    QString StatusText() const { return m_statusText; }
    QByteArray GetResponseHeader(const QByteArray& name, bool* found = nullptr) const;
    // After ResponseFinished: the whole body as bytes, and as text decoded by the
    // character set the answer declares (UTF-8 when it declares none).
    const QByteArray& ResponseBody() const { return m_body; }
    QString ResponseText() const;

    const QByteArray& Method() const { return m_method; }
    const QByteArray& Address() const { return m_address; }

signals:
    void ResponseStart(int status, const QString& contentType);
    void ResponseDataAvailable(const QByteArray& chunk);
    void ResponseFinished();
    void Error(int number, const QString& description);

private:
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    void onTimeout();
    void onDeadline();
    bool overLimit(qint64 bytes);
    void fail(int number, const QString& description);

    QByteArray m_method;
    QByteArray m_address;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    QTimer m_deadline;
    qint64 m_limit = 0;
    QByteArray m_body;
    int m_status = 0;
    QString m_statusText;
    bool m_started = false;
    bool m_done = false;
};

} // namespace tavrello::http
