// Texts per second through clsGoogleTranslator::StartTranslate, one after another,
// against the fake service on loopback, beside a minimal keep-alive HTTP client that
// sends the very same requests (the floor: what one connection on this machine
// allows); the TCP connections the translator opened; and the processor time spent
// while waiting on a slow service (200 ms a request). For reference it also times a
// bare QNetworkAccessManager loop, the transport the translator stands on.
//
//   bench_translation [TEXTS]    (default 400 texts a round, 3 rounds, best round kept)
#include "FakeService.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/TranslatorText.h"
#include "translation/clsGoogleTranslator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTcpSocket>
#include <cstdio>
#include <sys/resource.h>

using namespace tavrello;

namespace {

QStringList Texts(int count)
{
    static const char* words[]
        = { "Name", "Date", "Total", "Price", "Quantity", "Customer", "Monthly sales report" };
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << (i % 2 ? QString::fromLatin1(words[i % 7])
                        : QStringLiteral("Row %1 of the sheet").arg(i));
    return texts;
}

double TranslatorRun(const QStringList& texts)
{
    CurrentApiKey = QStringLiteral("bench-key");
    auto t = NewTranslator(kEnglishToThai);
    QElapsedTimer clock;
    clock.start();
    for (const QString& text : texts) {
        t->SetTranslateSource(text);
        t->StartTranslate();
    }
    return texts.size() / (clock.nsecsElapsed() / 1e9);
}

// The transport alone: the same GETs through a QNetworkAccessManager, one at a time.
double BareManagerRun(const QString& endpoint, const QStringList& texts)
{
    QNetworkAccessManager manager;
    QElapsedTimer clock;
    clock.start();
    for (const QString& text : texts) {
        const QByteArray address = endpoint.toUtf8() + translation::kTranslatePath + '?'
            + translation::QueryString(
                QStringLiteral("bare-key"), QStringLiteral("en"), QStringLiteral("th"), text);
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl::fromEncoded(address)));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->readAll();
        delete reply;
    }
    return texts.size() / (clock.nsecsElapsed() / 1e9);
}

// The floor: one socket, the same request bytes, a blocking read of each answer.
double FloorRun(quint16 port, const QStringList& texts)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        qFatal("floor client: cannot connect");
    QElapsedTimer clock;
    clock.start();
    for (const QString& text : texts) {
        QByteArray request = "GET " + QByteArray(translation::kTranslatePath) + '?'
            + translation::QueryString(
                QStringLiteral("floor-key"), QStringLiteral("en"), QStringLiteral("th"), text)
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
        for (const auto& header : translation::kRequestHeaders)
            request += QByteArray(header[0]) + ": " + header[1] + "\r\n";
        request += "\r\n";
        socket.write(request);
        QByteArray buffer;
        qsizetype need = -1;
        while (need < 0 || buffer.size() < need) {
            if (!socket.waitForReadyRead(5000))
                qFatal("floor client: no answer");
            buffer += socket.readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (need < 0 && end >= 0) {
                const qsizetype at = buffer.indexOf("Content-Length: ");
                need = end + 4
                    + buffer.mid(at + 16, buffer.indexOf("\r\n", at) - at - 16).toLongLong();
            }
        }
    }
    return texts.size() / (clock.nsecsElapsed() / 1e9);
}

double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 400;
    if (qEnvironmentVariableIsEmpty("TAVRELLO_FAKE_SERVICE"))
        qputenv("TAVRELLO_FAKE_SERVICE", TAVRELLO_FAKE_SERVICE_PATH);
    test::FakeService fake;
    fake.useAsEndpoint();
    const QStringList texts = Texts(count);

    fake.reset();
    TranslatorRun(texts.mid(0, 20)); // warm up every path
    FloorRun(fake.port(), texts.mid(0, 20));
    BareManagerRun(fake.endpoint(), texts.mid(0, 20));

    double best = 0, bestFloor = 0, bestBare = 0;
    for (int round = 0; round < 3; ++round) {
        best = std::max(best, TranslatorRun(texts));
        bestFloor = std::max(bestFloor, FloorRun(fake.port(), texts));
        bestBare = std::max(bestBare, BareManagerRun(fake.endpoint(), texts));
    }

    // Waiting on a slow service must cost no processor time.
    fake.setDelay(200, QStringLiteral("bench-key"));
    const QStringList slow = texts.mid(0, 10);
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    TranslatorRun(slow);
    const double wallSeconds = wall.nsecsElapsed() / 1e9;
    const double cpuSeconds = CpuSeconds() - cpu0;

    QSet<int> connections;
    int requests = 0;
    for (const auto& r : fake.requests()) {
        if (r.key == QLatin1String("bench-key")) {
            connections.insert(r.connection);
            ++requests;
        }
    }

    printf("texts a round:                     %d (3 rounds, best kept)\n", count);
    printf("StartTranslate:                    %.0f texts/s\n", best);
    printf("minimal keep-alive client (floor): %.0f texts/s\n", bestFloor);
    printf("ratio to the floor (target 0.80):  %.2f\n", best / bestFloor);
    printf("bare QNetworkAccessManager loop:   %.0f texts/s (StartTranslate at %.2f of it)\n",
        bestBare, best / bestBare);
    printf("TCP connections, whole run:        %d for %d translator requests (target 1)\n",
        int(connections.size()), requests);
    printf("waiting, 200 ms delay, %d texts:   %.2f s wall, %.3f s processor = %.1f%% (target < "
           "5%%)\n",
        int(slow.size()), wallSeconds, cpuSeconds, 100.0 * cpuSeconds / wallSeconds);
    return 0;
}
