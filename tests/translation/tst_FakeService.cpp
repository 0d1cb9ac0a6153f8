// The fake translation service speaks the protocol as the service does: the other
// tests trust it, so its own ways are pinned down here.
#include "FakeService.h"
#include "platform/http/HttpRequest.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using tavrello::test::FakeService;

namespace {

// The value at a path of keys and positions: Dig(doc, {"error", "errors", 0, "reason"}).
QJsonValue Dig(QJsonValue v, const QVariantList& path)
{
    for (const QVariant& step : path)
        v = step.typeId() == QMetaType::Int ? v.toArray().at(step.toInt())
                                            : v.toObject().value(step.toString());
    return v;
}

struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray contentLength;
    QByteArray body;
    QJsonValue json() const { return QJsonDocument::fromJson(body).object(); }
    QStringList translations() const
    {
        QStringList out;
        for (const QJsonValue& t : Dig(json(), { "data", "translations" }).toArray())
            out << Dig(t, { "translatedText" }).toString();
        return out;
    }
    QString reason() const { return Dig(json(), { "error", "errors", 0, "reason" }).toString(); }
};

Answer Exchange(const QString& endpoint, const QByteArray& method, const QByteArray& target,
    const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QByteArray& body = {})
{
    QNetworkRequest request(QUrl::fromEncoded(endpoint.toUtf8() + target));
    for (const auto& [n, v] : headers)
        request.setRawHeader(n, v);
    QNetworkReply* reply
        = tavrello::http::SharedNetworkManager().sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
        reply->rawHeader("Content-Type"), reply->rawHeader("Content-Length"), reply->readAll() };
    delete reply;
    return a;
}

const QByteArray kPath = "/language/translate/v2";

} // namespace

class FakeServiceProtocol : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeService> fake;

private slots:
    void initTestCase() { fake = std::make_unique<FakeService>(); }

    void successIsPrintedAsTheServicePrintsIt()
    {
        const Answer a = Exchange(
            fake->endpoint(), "GET", kPath + "?key=k&source=en&target=th&q=Hello&format=text");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.contentType, QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(a.contentLength.toInt(), a.body.size());
        QCOMPARE(a.body,
            QByteArray(
                "{\n  \"data\": {\n    \"translations\": [\n      {\n        \"translatedText\": "
                "\"สวัสดี\"\n      }\n    ]\n  }\n}\n"));
    }

    void htmlModeEscapesAndTextModeDoesNot()
    {
        const QByteArray q = "q=it%27s%20%22R%26D%22%20%3Cb%3E";
        const Answer html
            = Exchange(fake->endpoint(), "GET", kPath + "?key=k&source=en&target=th&" + q);
        // The text is escaped; a tag is markup and stays as it was.
        QCOMPARE(html.translations(), QStringList { "[th] it&#39;s &quot;R&amp;D&quot; <b>" });
        QVERIFY(html.body.contains("\\u0026#39;")); // written as the service writes it
        const Answer text = Exchange(
            fake->endpoint(), "GET", kPath + "?key=k&source=en&target=th&" + q + "&format=text");
        QCOMPARE(text.translations(), QStringList { "[th] it's \"R&D\" <b>" });
    }

    void requestForms_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("apiKeyHeader");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET, several q")
            << QByteArray("GET") << kPath + "?key=k&source=en&target=th&q=Name&q=Date&format=text"
            << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("POST form")
            << QByteArray("POST") << kPath << QByteArray("application/x-www-form-urlencoded")
            << QByteArray() << QByteArray("key=k&source=en&target=th&q=Name&q=Date&format=text");
        QTest::newRow("POST JSON, key header")
            << QByteArray("POST") << kPath << QByteArray("application/json") << QByteArray("k")
            << QByteArray(
                   R"({"q": ["Name", "Date"], "source": "en", "target": "th", "format": "text"})");
    }
    void requestForms()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, apiKeyHeader);
        QFETCH(QByteArray, body);
        fake->reset();
        QList<QPair<QByteArray, QByteArray>> headers = { { "X-HTTP-Method-Override", "GET" } };
        if (!contentType.isEmpty())
            headers.append({ "Content-Type", contentType });
        if (!apiKeyHeader.isEmpty())
            headers.append({ "X-Goog-Api-Key", apiKeyHeader });
        const Answer a = Exchange(fake->endpoint(), method, target, headers, body);
        QCOMPARE(a.status, 200);
        QCOMPARE(
            a.translations(), QStringList({ QString::fromUtf8("ชื่อ"), QString::fromUtf8("วันที่") }));
        const auto recorded = fake->requests().value(0);
        QCOMPARE(recorded.method, QString::fromLatin1(method));
        QCOMPARE(recorded.key, QStringLiteral("k"));
        QCOMPARE(recorded.texts(), QStringList({ "Name", "Date" }));
        QCOMPARE(recorded.body, body);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("message");
        QTest::newRow("no key") << QByteArray("target=th&q=x") << 403 << "forbidden"
                                << "The request is missing a valid API key.";
        QTest::newRow("wrong key") << QByteArray("key=bad&target=th&q=x") << 400 << "badRequest"
                                   << "API key not valid. Please pass a valid API key.";
        QTest::newRow("too many q")
            << QByteArray("key=k&target=th") + QByteArray("&q=x").repeated(129) << 400 << "invalid"
            << "Too many text segments";
        QTest::newRow("429 by key")
            << QByteArray("key=fault-429&target=th&q=x") << 429 << "rateLimitExceeded"
            << "";
        QTest::newRow("rate limit by key")
            << QByteArray("key=fault-403-rate&target=th&q=x") << 403 << "userRateLimitExceeded"
            << "";
        QTest::newRow("503 by key")
            << QByteArray("key=fault-503&target=th&q=x") << 503 << "backendError"
            << "";
    }
    void errors()
    {
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QString, message);
        const Answer a = Exchange(fake->endpoint(), "GET", kPath + '?' + query);
        QCOMPARE(a.status, status);
        QCOMPARE(a.reason(), reason);
        if (!message.isEmpty())
            QCOMPARE(Dig(a.json(), { "error", "message" }).toString(), message);
        if (status == 400 && reason == QLatin1String("badRequest")) {
            QCOMPARE(Dig(a.json(), { "error", "status" }).toString(),
                QStringLiteral("INVALID_ARGUMENT"));
            QCOMPARE(Dig(a.json(), { "error", "details", 0, "reason" }).toString(),
                QStringLiteral("API_KEY_INVALID"));
        }
    }

    void faultsPerKeyAndCount()
    {
        fake->reset();
        fake->addFault(QStringLiteral("500"), QStringLiteral("only-me"), 1);
        QCOMPARE(Exchange(fake->endpoint(), "GET", kPath + "?key=other&target=th&q=x").status, 200);
        QCOMPARE(
            Exchange(fake->endpoint(), "GET", kPath + "?key=only-me&target=th&q=x").status, 500);
        QCOMPARE(
            Exchange(fake->endpoint(), "GET", kPath + "?key=only-me&target=th&q=x").status, 200);
        fake->answerWith(418, "teapot", {}, 1, "text/plain");
        const Answer canned = Exchange(fake->endpoint(), "GET", kPath + "?key=k&target=th&q=x");
        QCOMPARE(canned.status, 418);
        QCOMPARE(canned.body, QByteArray("teapot"));
        QCOMPARE(fake->requests().size(), 4);
    }
};

QTEST_GUILESS_MAIN(FakeServiceProtocol)
#include "tst_FakeService.moc"
