#pragma once
// Starts the fake translation service (tavrello-fake-translate, path from the
// environment variable TAVRELLO_FAKE_SERVICE) as its own process on 127.0.0.1 with a
// free port, and talks to it for a test: faults, recorded requests, connections.
// The process ends with the object (and by itself when the test process dies).
//
//   tavrello::test::FakeService fake;
//   fake.useAsEndpoint();                      // TAVRELLO_ENDPOINT for this process
//   fake.addFault("503", {}, 1);               // the next request gets a 503
//   ... translate ...
//   QCOMPARE(fake.requests().size(), 2);
//   QCOMPARE(fake.connectionCount(), 1);
//
// What the service answers (see tests/fakes/service/main.cpp for the details):
//  - a key beginning with "bad" is refused with the service's HTTP 400 "API key not
//    valid" answer; no key at all gives its HTTP 403 answer; any other key works;
//  - a key beginning with "fault-" asks for the fault after the prefix on every
//    request that carries it (e.g. key "fault-503", "fault-delay:300"), so a child
//    process (window, batch program) can be given a fault by its key alone;
//  - texts are translated by a small English-Thai dictionary (both directions), see
//    expectedTranslation(); any other text T comes back as "[th] T" (the target code
//    in brackets, a blank, the text exactly as decoded).
//
// Faults (addFault's `fault`):
//  delay:MS       answer normally after MS milliseconds
//  429 500 503    the service's busy / internal / unavailable error answers
//  403-rate       HTTP 403 with reason "userRateLimitExceeded"
//  html[:STATUS]  an HTML error page (status 404 unless given)
//  not-json[:S]   a text/plain body that is no JSON (status 200 unless given)
//  empty[:S]      an empty body (status 200 unless given)
//  short          a body cut short of its Content-Length, then the connection closes
//  reset          the connection is reset without an answer
//  hang           no answer at all (the connection stays open)
//  redirect       302 to another address, with a small HTML body
//  large[:BYTES]  a translation of BYTES bytes (1,000,000 unless given)
//  chunked        the normal answer, sent with Transfer-Encoding: chunked in pieces
//  close          the normal answer, then the connection is closed
//  trickle:MS     the normal answer's headers, then its body a byte every MS ms
// A fault with `forKey` applies only to requests carrying that key; `times` limits
// how many requests it applies to (-1: all). The first rule that applies wins.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace tavrello::test {

struct RecordedRequest {
    QString method; // "GET", "POST"
    QString path; // "/language/translate/v2"
    QByteArray target; // the request target as sent, query included and still encoded
    QByteArray query; // the part after "?", still encoded
    QList<QPair<QByteArray, QByteArray>> headers; // as sent, in order
    QByteArray body;
    int connection = 0; // the TCP connection it came on: 1 for the first since start/reset
    // The keys as the service decodes them: the query's, then the form or JSON body's.
    QList<QPair<QString, QString>> params;
    QString key; // the API key used (from the keys or the X-Goog-Api-Key header)

    QByteArray header(const QByteArray& name) const; // first one, any letter case
    QString param(const QString& name) const; // first value, empty when absent
    QStringList paramNames() const; // in order
    QStringList texts() const; // every q
};

class FakeService {
public:
    // Starts the service and waits until it listens. Aborts the test program with a
    // clear message when it cannot be started.
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT", the value for TAVRELLO_ENDPOINT.
    QString endpoint() const;
    // Sets TAVRELLO_ENDPOINT (and TAVRELLO_ONLINE_HOST=127.0.0.1) in this process's
    // environment, so translators made from now on and child processes started from
    // now on use this service.
    void useAsEndpoint() const;

    void addFault(const QString& fault, const QString& forKey = {}, int times = -1);
    void setDelay(int milliseconds, const QString& forKey = {})
    {
        addFault(QStringLiteral("delay:%1").arg(milliseconds), forKey);
    }
    // A canned answer: this status, body and content type.
    void answerWith(int status, const QByteArray& body, const QString& forKey = {}, int times = -1,
        const QByteArray& contentType = "application/json; charset=UTF-8");
    void clearFaults();

    // Every request since start or reset, in the order received.
    QList<RecordedRequest> requests();
    // TCP connections accepted since start or reset.
    int connectionCount();
    // Forgets faults, requests and the connection count.
    void reset();

    // The service's process, e.g. to read its processor time.
    qint64 processId() const;

    // What the service answers for this text (source and target codes as sent).
    QString expectedTranslation(const QString& text, const QString& source = QStringLiteral("en"),
        const QString& target = QStringLiteral("th"));

private:
    QByteArray command(const QByteArray& line);

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace tavrello::test
