// clsGoogleTranslator against the fake translation service over real HTTP on loopback.
#include "FakeService.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/http/HttpRequest.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/TranslatorText.h"
#include "translation/clsGoogleTranslator.h"

#include <QTcpServer>
#include <QtTest>

using namespace tavrello;
using tavrello::test::FakeService;

namespace {

struct Progress {
    int current;
    int max;
    double percent;
};

// Everything a translator told its listeners.
struct Listener {
    QList<Progress> progress;
    QList<QPair<int, QString>> errors;

    explicit Listener(clsGoogleTranslator& t)
    {
        QObject::connect(&t, &clsGoogleTranslator::RequestProgress, [this](int c, int m, double p) {
            progress.append({ c, m, p });
        });
        QObject::connect(&t, &clsGoogleTranslator::RequestError, [this](int n, const QString& d) {
            errors.append({ n, d });
        });
    }
};

std::unique_ptr<clsGoogleTranslator> MakeTranslator(
    const QString& key, const QString& text, quint8 direction = 0)
{
    CurrentApiKey = key;
    auto t = NewTranslator(direction);
    t->SetTranslateSource(text);
    return t;
}

// A port on which nothing listens.
quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class Translator : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeService> fake;

private slots:
    void initTestCase()
    {
        fake = std::make_unique<FakeService>();
        fake->useAsEndpoint();
        clsGoogleTranslator::SetRetryBaseDelay(5);
    }
    void init() { fake->reset(); }
    void cleanup() { http::SetTransferTimeout(60000); }

    void request_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent"); // what the service must decode
        QTest::newRow("dictionary") << "Hello world"
                                    << "Hello world";
        QTest::newRow("blanks") << "a  b c"
                                << "a  b c";
        QTest::newRow("CR") << "one\rtwo"
                            << "one\ntwo";
        QTest::newRow("CR LF") << "one\r\ntwo"
                               << "one\ntwo";
        QTest::newRow("LF") << "one\ntwo"
                            << "one\ntwo";
        QTest::newRow("signs") << "R&D #1 + 5% = ? a&target=fr"
                               << "R&D #1 + 5% = ? a&target=fr";
        QTest::newRow("thai") << QString::fromUtf8("ราคา 100 บาท")
                              << QString::fromUtf8("ราคา 100 บาท");
        QTest::newRow("emoji") << QString::fromUtf8("ok 👍🏽")
                               << QString::fromUtf8("ok 👍🏽");
        QTest::newRow("outer blanks") << "  padded  "
                                      << "  padded  ";
        QTest::newRow("quotes") << "say \"hi\" it's <b>"
                                << "say \"hi\" it's <b>";
    }
    void request()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        auto t = MakeTranslator(QStringLiteral("key-1"), text);
        const QString translated = t->StartTranslate();

        const auto requests = fake->requests();
        QCOMPARE(requests.size(), 1);
        const auto& r = requests.first();
        QCOMPARE(r.method, QStringLiteral("GET"));
        QCOMPARE(r.path, QStringLiteral("/language/translate/v2"));
        QCOMPARE(r.paramNames(), QStringList({ "key", "source", "target", "q", "format" }));
        QCOMPARE(r.param("key"), QStringLiteral("key-1"));
        QCOMPARE(r.param("source"), QStringLiteral("en"));
        QCOMPARE(r.param("target"), QStringLiteral("th"));
        QCOMPARE(r.param("format"), QStringLiteral("text"));
        QCOMPARE(r.texts(), QStringList { sent });
        QCOMPARE(translated, fake->expectedTranslation(sent));
    }

    void request_addressAndHeaders()
    {
        auto t = MakeTranslator(QStringLiteral("K"), QStringLiteral("Hello world"));
        QCOMPARE(t->StartTranslate(), QString::fromUtf8("สวัสดีชาวโลก"));
        const auto r = fake->requests().value(0);
        QCOMPARE(r.target,
            QByteArray(
                "/language/translate/v2?key=K&source=en&target=th&q=Hello%20world&format=text"));
        QList<QByteArray> ours;
        for (const auto& h : r.headers) {
            if (h.first == "Accept-Language" || h.first == "User-Agent" || h.first == "Accept")
                ours << h.first + ": " + h.second;
        }
        QCOMPARE(ours,
            QList<QByteArray>({ "Accept-Language: en-us",
                "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)", "Accept: */*" }));
    }

    void request_thaiToEnglish()
    {
        auto t = MakeTranslator(QStringLiteral("k"), QString::fromUtf8("ราคาต่อหน่วย"), 1);
        QCOMPARE(t->StartTranslate(), QStringLiteral("Unit price"));
        const auto r = fake->requests().value(0);
        QCOMPARE(r.param("source"), QStringLiteral("th"));
        QCOMPARE(r.param("target"), QStringLiteral("en"));
    }

    void longTextsGoByPost_data()
    {
        const int fixed = int(fake->endpoint().size() + qstrlen(translation::kTranslatePath)
            + QByteArray("?key=k&source=en&target=th&q=&format=text").size());
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("post");
        QTest::newRow("longest GET") << translation::kMaxGetAddressLength - fixed << false;
        QTest::newRow("one more") << translation::kMaxGetAddressLength - fixed + 1 << true;
        QTest::newRow("3000 characters") << 3000 << true;
    }
    void longTextsGoByPost()
    {
        QFETCH(int, length);
        QFETCH(bool, post);
        const QString text = QStringLiteral("abcdefghij").repeated(length / 10 + 1).left(length);
        auto t = MakeTranslator(QStringLiteral("k"), text);
        QCOMPARE(t->StartTranslate(), QStringLiteral("[th] ") + text);
        const auto r = fake->requests().value(0);
        QCOMPARE(r.method, post ? QStringLiteral("POST") : QStringLiteral("GET"));
        QCOMPARE(r.texts(), QStringList { text });
        QCOMPARE(r.paramNames(), QStringList({ "key", "source", "target", "q", "format" }));
        if (post) {
            QVERIFY(r.query.isEmpty());
            QCOMPARE(r.header("X-HTTP-Method-Override"), QByteArray("GET"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        }
    }

    void progress_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("Content-Length") << "";
        QTest::newRow("chunked") << "chunked";
        QTest::newRow("large, Content-Length") << "large:300000";
    }
    void progress()
    {
        QFETCH(QString, fault);
        if (!fault.isEmpty())
            fake->addFault(fault);
        QList<bool> cursor;
        SetWaitCursorHook([&cursor](bool on) { cursor << on; });
        auto t = MakeTranslator(QStringLiteral("k"), QStringLiteral("Monthly sales report"));
        Listener listener(*t);
        t->StartTranslate();
        SetWaitCursorHook({});

        const QList<Progress>& p = listener.progress;
        QVERIFY2(p.size() >= 3, "headers, at least one chunk, completion");
        const int length = int(t->ResponseContent().toUtf8().size());
        const bool chunked = fault == QLatin1String("chunked");
        const int max = chunked ? 0 : length;
        QCOMPARE(p.first().current, 0);
        QCOMPARE(p.first().max, max);
        QCOMPARE(p.first().percent, 0.0);
        int received = 0;
        for (qsizetype i = 1; i + 1 < p.size(); ++i) {
            QVERIFY(p[i].current > received);
            received = p[i].current;
            QCOMPARE(p[i].max, max);
            const double expected = chunked ? 0.0 : std::round(received * 10000.0 / max) / 100.0;
            QCOMPARE(p[i].percent, expected);
        }
        QCOMPARE(received, length);
        QCOMPARE(p.last().current, 100);
        QCOMPARE(p.last().max, 100);
        QCOMPARE(p.last().percent, 100.0);
        QVERIFY(t->HTTPRequester() == nullptr);
        QVERIFY(t->RequestFinished());
        QCOMPARE(t->ExpectedLength(), max);
        QVERIFY(!cursor.isEmpty());
        QCOMPARE(cursor.first(), true);
        QCOMPARE(cursor.last(), false);
    }

    void retries_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("translated");
        QTest::newRow("503 twice") << "503" << 2 << "k" << 3 << true;
        QTest::newRow("429 once") << "429" << 1 << "k" << 2 << true;
        QTest::newRow("500 three times") << "500" << 3 << "k" << 4 << true;
        QTest::newRow("403 rate limit") << "403-rate" << 1 << "k" << 2 << true;
        QTest::newRow("503 for good") << "503" << -1 << "k" << 4 << false;
        QTest::newRow("html page, not retried") << "html:404" << -1 << "k" << 1 << false;
        QTest::newRow("key refused, not retried") << "" << 0 << "bad-key" << 1 << false;
        QTest::newRow("no key, not retried") << "" << 0 << "" << 1 << false;
    }
    void retries()
    {
        QFETCH(QString, fault);
        QFETCH(int, times);
        QFETCH(QString, key);
        QFETCH(int, requests);
        QFETCH(bool, translated);
        if (!fault.isEmpty())
            fake->addFault(fault, {}, times);
        auto t = MakeTranslator(key, QStringLiteral("Hello"));
        if (translated) {
            QCOMPARE(t->StartTranslate(), QString::fromUtf8("สวัสดี"));
        } else {
            try {
                t->StartTranslate();
                QFAIL("no translation, yet StartTranslate returned");
            } catch (const AlreadyReported&) {
                QFAIL("an answer was reported as a transport failure");
            } catch (const Failure& f) {
                QVERIFY(QString::fromUtf8(f.description())
                            .startsWith(QLatin1String("The translation service")));
            }
        }
        QCOMPARE(fake->requests().size(), requests);
    }

    void serviceMessageIsTheFailure()
    {
        auto t = MakeTranslator(QStringLiteral("bad-key"), QStringLiteral("Hello"));
        try {
            t->StartTranslate();
            QFAIL("a refused key gave a translation");
        } catch (const Failure& f) {
            QCOMPARE(QString::fromUtf8(f.description()),
                QStringLiteral(
                    "The translation service refused the request (HTTP 400 Bad Request): "
                    "API key not valid. Please pass a valid API key."));
        }
    }

    void answerIsReadAsJson()
    {
        // As the service writes it: HTML-sensitive characters as \u escapes.
        fake->answerWith(200,
            "{\n  \"data\": {\n    \"translations\": [\n      {\n        \"translatedText\": "
            "\"it\\u0026#39;s \\\"R\\u0026amp;D\\\"\\nline \\u0026#x0E44;\"\n      }\n    ]\n  "
            "}\n}\n");
        auto t = MakeTranslator(QStringLiteral("k"), QStringLiteral("x"));
        QCOMPARE(t->StartTranslate(), QString::fromUtf8("it's \"R&D\"\nline ไ"));
    }

    void transportFailureEndsTheWait_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("reset") << "reset";
        QTest::newRow("cut short") << "short";
        QTest::newRow("no answer") << "hang";
        QTest::newRow("refused") << "refused";
    }
    void transportFailureEndsTheWait()
    {
        QFETCH(QString, fault);
        http::SetTransferTimeout(300);
        const QByteArray endpoint = qgetenv("TAVRELLO_ENDPOINT");
        if (fault == QLatin1String("refused"))
            qputenv("TAVRELLO_ENDPOINT", "http://127.0.0.1:" + QByteArray::number(ClosedPort()));
        else
            fake->addFault(fault); // every time: Qt itself sends a GET again after a reset
        auto t = MakeTranslator(QStringLiteral("k"), QStringLiteral("Hello"));
        Listener listener(*t);
        QString thrown;
        try {
            t->StartTranslate();
        } catch (const AlreadyReported& e) {
            thrown = QString::fromUtf8(e.description());
        }
        qputenv("TAVRELLO_ENDPOINT", endpoint);
        fake->clearFaults();
        QCOMPARE(listener.errors.size(), 1);
        QVERIFY(!thrown.isEmpty());
        QCOMPARE(thrown, listener.errors.first().second);
        if (fault == QLatin1String("hang"))
            QCOMPARE(listener.errors.first().first, 4); // a time-out
        // The same translator goes on with the next request.
        QCOMPARE(t->StartTranslate(), QString::fromUtf8("สวัสดี"));
        QVERIFY(t->RequestFinished());
    }

    void textLongerThanACellIsNotSent()
    {
        auto t = MakeTranslator(QStringLiteral("k"), QString(32768, QLatin1Char('x')));
        try {
            t->StartTranslate();
            QFAIL("sent");
        } catch (const Failure& f) {
            QVERIFY2(QString::fromUtf8(f.description()).contains("is 32768 characters long"),
                f.description());
        }
        QCOMPARE(fake->requests().size(), 0);
    }

    void refusedEndpointSendsNothing()
    {
        const QByteArray endpoint = qgetenv("TAVRELLO_ENDPOINT");
        qputenv("TAVRELLO_ENDPOINT", "http://203.0.113.7:" + QByteArray::number(fake->port()));
        auto t = MakeTranslator(QStringLiteral("k"), QStringLiteral("Hello"));
        bool refused = false;
        try {
            t->StartTranslate();
        } catch (const AlreadyReported&) {
        } catch (const Failure&) {
            refused = true;
        }
        qputenv("TAVRELLO_ENDPOINT", endpoint);
        QVERIFY(refused);
        QCOMPARE(fake->requests().size(), 0);
    }

    void keyTest_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("working") << "k"
                                 << ""
                                 << "The key is working.";
        QTest::newRow("wrong key") << "bad-key"
                                   << ""
                                   << "The key is not working. Reason: Bad Request";
        QTest::newRow("no key") << ""
                                << ""
                                << "The key is not working. Reason: Forbidden";
        QTest::newRow("rate limited") << "k"
                                      << "403-rate"
                                      << "The key is not working. Reason: User Rate Limit Exceeded";
        QTest::newRow("html page") << "k"
                                   << "html"
                                   << "The key is not working. Reason: HTTP 404 Not Found";
        QTest::newRow("not json") << "k"
                                  << "not-json"
                                  << "The key is not working. Reason: HTTP 200 OK";
        QTest::newRow("empty body") << "k"
                                    << "empty"
                                    << "The key is not working. Reason: HTTP 200 OK";
        QTest::newRow("redirect") << "k"
                                  << "redirect"
                                  << "The key is not working. Reason: HTTP 302 Found";
        QTest::newRow("reset") << "k"
                               << "reset"
                               << "The key could not be tested. Reason: ";
    }
    void keyTest()
    {
        QFETCH(QString, key);
        QFETCH(QString, fault);
        QFETCH(QString, sentence);
        if (!fault.isEmpty())
            fake->addFault(fault);
        auto t = MakeTranslator(key, QStringLiteral("This is a test"));
        const QString got = t->TestTranslate();
        if (sentence.endsWith(QLatin1String(": ")))
            QVERIFY2(
                got.startsWith(sentence) && got.size() > sentence.size() + 10, qPrintable(got));
        else
            QCOMPARE(got, sentence);
        const auto r = fake->requests().value(0);
        QCOMPARE(r.paramNames(), QStringList({ "key", "source", "target", "q", "format" }));
        QCOMPARE(r.param("q"), QStringLiteral("This is a test"));
    }

    void keyIsNeverShown()
    {
        const QString key = QStringLiteral("SECRET key&=/4711");
        const QByteArray encoded = translation::EncodeQueryText(key);
        http::SetTransferTimeout(300);
        QStringList shown;
        for (const QString fault : { "reset", "short", "hang", "html", "not-json", "empty",
                 "redirect", "503", "chunked" }) {
            fake->reset();
            fake->addFault(fault, key);
            auto t = MakeTranslator(key, QStringLiteral("Hello"));
            Listener listener(*t);
            try {
                shown << t->StartTranslate();
            } catch (const Failure& f) {
                shown << QString::fromUtf8(f.description());
            }
            shown << t->TestTranslate();
            for (const auto& e : listener.errors)
                shown << e.second;
        }
        QVERIFY(shown.size() >= 18);
        for (const QString& text : shown) {
            QVERIFY2(!text.contains(QLatin1String("4711")), qPrintable(text));
            QVERIFY2(!text.contains(QString::fromLatin1(encoded)), qPrintable(text));
        }
    }

    void oneConnectionForManyRequests()
    {
        auto t = MakeTranslator(QStringLiteral("k"), QString());
        for (const char* text : { "Name", "Date", "Total", "Price", "Quantity" }) {
            t->SetTranslateSource(QString::fromLatin1(text));
            t->StartTranslate();
        }
        QSet<int> connections;
        for (const auto& r : fake->requests())
            connections.insert(r.connection);
        QCOMPARE(fake->requests().size(), 5);
        QCOMPARE(connections.size(), 1);
        QVERIFY(fake->connectionCount() <= 1); // 0 when an earlier test's connection was kept
    }

    void eventsRunDuringTheWait()
    {
        // A handler that runs inside the wait may make a request of its own; the
        // outer answer, arriving meanwhile, still ends the outer wait.
        fake->setDelay(150, QStringLiteral("outer"));
        auto outer = MakeTranslator(QStringLiteral("outer"), QStringLiteral("Customer"));
        auto inner = MakeTranslator(QStringLiteral("inner"), QStringLiteral("Product"));
        QString innerResult;
        int timerRuns = 0;
        QTimer::singleShot(20, [&] {
            ++timerRuns;
            innerResult = inner->StartTranslate();
        });
        QCOMPARE(outer->StartTranslate(), QString::fromUtf8("ลูกค้า"));
        QCOMPARE(timerRuns, 1);
        QCOMPARE(innerResult, QString::fromUtf8("สินค้า"));
    }
};

QTEST_GUILESS_MAIN(Translator)
#include "tst_Translator.moc"
