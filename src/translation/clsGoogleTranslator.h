#pragma once
// One translator: holds the API key, the two language names and the text to
// translate, sends one request at a time to the translation service and returns the
// translated text. Made by NewTranslator (ModTranslatorSettings.h).
//
// Waiting. StartTranslate and TestTranslate return only when the answer is complete
// (or the transfer failed). While they wait, pending events run (the window stays
// responsive, other handlers may run inside the wait) without spinning: an idle wait
// costs no processor time. Both events below are raised from inside that wait, on
// the calling thread.
//
// Failures.
//  - A transport failure (no connection, time-out, connection reset, ...) raises
//    RequestError with the request's error number and description (the API key cut
//    out), ends the wait, and StartTranslate throws AlreadyReported
//    (platform/dialogs/ErrorReport.h): a listener of RequestError has already shown
//    it. A caller that does not listen (the batch program) catches Failure and
//    prints its description.
//  - An answer without a translation (an error answer of the service, a body that is
//    not the expected JSON) makes StartTranslate throw Failure: the service's own
//    message when it gave one, else the HTTP status and the first bytes of the body.
//    A refusal (busy or out of quota after the retries, a key refused:
//    translation::IsRefusal) throws ServiceRefused, a Failure with the same text:
//    further requests would be refused as well.
//  - A refused endpoint (Endpoint.h) throws Failure before anything is sent.
//  - TestTranslate never throws for an answer; see there.
// No text this class shows or throws ever holds the API key.
#include "platform/Failure.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tavrello {

namespace http {
class HttpRequest;
}

// How the hourglass pointer reaches the screen: the window program installs a hook
// that sets or restores the application-wide pointer. Without one, nothing happens.
void SetWaitCursorHook(std::function<void(bool)> hook);

// The service refuses to translate for now (see the header comment).
class ServiceRefused : public Failure {
public:
    using Failure::Failure;
};

class clsGoogleTranslator : public QObject {
    Q_OBJECT
public:
    // GoogleAPIKey takes CurrentApiKey; everything else starts empty.
    explicit clsGoogleTranslator(QObject* parent = nullptr);
    ~clsGoogleTranslator() override;

    const QString& GoogleAPIKey() const { return m_googleApiKey; }
    void SetGoogleAPIKey(const QString& value) { m_googleApiKey = value; }
    const QString& TranslateSource() const { return m_translateSource; }
    void SetTranslateSource(const QString& value) { m_translateSource = value; }
    const QString& TranslateTo() const { return m_translateTo; }
    void SetTranslateTo(const QString& value) { m_translateTo = value; }
    const QString& TranslateFrom() const { return m_translateFrom; }
    void SetTranslateFrom(const QString& value) { m_translateFrom = value; }

    // Translates TranslateSource from TranslateFrom into TranslateTo. See the header
    // comment for waiting and failures.
    QString StartTranslate();

    // Tells whether the key is accepted, by sending TranslateSource exactly as
    // StartTranslate does. Returns one of
    //   "The key is working."
    //   "The key is not working."
    //   "The key is not working. Reason: " + the service's reason made readable
    //       ("Bad Request"), or + "HTTP 403 Forbidden" for an answer that is no
    //       answer of the service
    //   "The key could not be tested. Reason: " + the transport failure's description
    // Throws Failure only when the request cannot be made (a refused endpoint).
    QString TestTranslate();

    // The state of the last request, for tests and for the curious.
    const http::HttpRequest* HTTPRequester() const { return m_httpRequester.get(); }
    qint32 ExpectedLength() const { return m_expectedLength; }
    qint32 ReceivedLength() const { return m_receivedLength; }
    const QString& ResponseContent() const { return m_responseContent; }
    int ResponseStatus() const { return m_responseStatus; }
    bool RequestFinished() const { return m_requestFinished; }

    // Busy answers (429, 5xx, 403 with a rate-limit reason) are retried up to 3 times
    // after 1, 2 and 4 times this delay (1000 ms). Tests shorten it.
    static void SetRetryBaseDelay(int milliseconds);

signals:
    void RequestError(int lngErrorNumber, QString strErrorDescription);
    void RequestProgress(int lngCurrent, int lngMax, double lngPercent);

private:
    void SendAndWait();
    void SendOnce(const QByteArray& method, const QByteArray& address, const QByteArray& body);
    void WaitUntilDone();
    bool IsBusyAnswer() const;
    QString ExtractTranslatedText() const;
    QString CutKey(QString text) const;
    void SetWaitCursor(bool flag);

    // The four notifications of the request object.
    void OnResponseStart(int status, const QString& contentType);
    void OnResponseDataAvailable(const QByteArray& chunk);
    void OnResponseFinished();
    void OnError(int number, const QString& description);

    std::unique_ptr<http::HttpRequest> m_httpRequester;
    // A request released by its own completion handler; deleted once its signal has
    // returned (a reply may not be deleted inside its own notification).
    std::unique_ptr<http::HttpRequest> m_released;
    qint32 m_expectedLength = 0;
    qint32 m_receivedLength = 0;
    QString m_responseContent;
    QString m_translateFrom;
    QString m_translateTo;
    QString m_translateSource;
    QString m_googleApiKey;
    bool m_requestFinished = false;

    int m_responseStatus = 0;
    bool m_waitCursorShown = false;
    bool m_transportFailed = false;
    QString m_failureDescription;
};

} // namespace tavrello
