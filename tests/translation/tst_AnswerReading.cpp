// The texts of an exchange without the network: query encoding, answer reading,
// character references, key test sentences, the endpoint check.
#include "platform/Failure.h"
#include "translation/Endpoint.h"
#include "translation/TranslatorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace tavrello;
using namespace tavrello::translation;

namespace {

// The service's error answer, as it prints it.
QByteArray ErrorAnswer(int code, const char* message, const char* reason, const char* status)
{
    return QByteArrayLiteral("{\n  \"error\": {\n    \"code\": ") + QByteArray::number(code)
        + ",\n    \"message\": \"" + message
        + "\",\n    \"errors\": [\n      {\n        \"message\": \"" + message
        + "\",\n        \"domain\": \"global\",\n        \"reason\": \"" + reason
        + "\"\n      }\n    ],\n    \"status\": \"" + status + "\"\n  }\n}\n";
}

QByteArray Success(const QByteArray& escapedText)
{
    return "{\n  \"data\": {\n    \"translations\": [\n      {\n        \"translatedText\": \""
        + escapedText + "\"\n      }\n    ]\n  }\n}\n";
}

} // namespace

class AnswerReading : public QObject {
    Q_OBJECT
private slots:
    void queryString()
    {
        QCOMPARE(QueryString("K", "en", "th", "Hello world"),
            QByteArray("key=K&source=en&target=th&q=Hello%20world&format=text"));
        // Every value is a query component: nothing in the key or text can add a key.
        QCOMPARE(QueryString("a&b=c", "en", "th", "x&target=fr#y"),
            QByteArray("key=a%26b%3Dc&source=en&target=th&q=x%26target%3Dfr%23y&format=text"));
    }

    void encodeQueryText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("blank") << "a b" << QByteArray("a%20b");
        QTest::newRow("CR") << "a\rb" << QByteArray("a%0Ab");
        QTest::newRow("CR LF") << "a\r\nb" << QByteArray("a%0Ab");
        QTest::newRow("LF") << "a\nb" << QByteArray("a%0Ab");
        QTest::newRow("signs") << "&#+%=?" << QByteArray("%26%23%2B%25%3D%3F");
        QTest::newRow("unreserved") << "aZ9-._~" << QByteArray("aZ9-._~");
        QTest::newRow("thai") << QString::fromUtf8("ไทย")
                              << QByteArray("%E0%B9%84%E0%B8%97%E0%B8%A2");
        QTest::newRow("emoji") << QString::fromUtf8("😀") << QByteArray("%F0%9F%98%80");
    }
    void encodeQueryText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(EncodeQueryText(text), encoded);
        // The same from UTF-8, appended.
        QByteArray appended = "q=";
        AppendQueryText(appended, text.toStdString());
        QCOMPARE(appended, "q=" + encoded);
    }

    // UTF-8 that QString gives back byte for byte, and its length as QString counts it.
    void plainUtf8_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("ascii") << QByteArray("Hello");
        QTest::newRow("thai") << QByteArray("สวัสดี");
        QTest::newRow("emoji") << QByteArray("a😀b");
        QTest::newRow("noncharacter") << QByteArray("\xef\xbf\xbf");
        QTest::newRow("highest") << QByteArray("\xf4\x8f\xbf\xbf");
        QTest::newRow("past the highest") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbf"
                                                             "a");
        QTest::newRow("byte order mark later") << QByteArray("a\xef\xbb\xbf");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80");
        QTest::newRow("overlong") << QByteArray("\xe0\x80\xaf");
        QTest::newRow("overlong two") << QByteArray("\xc1\xbf");
        QTest::newRow("cut") << QByteArray("a\xe0\xb8");
        QTest::newRow("lone continuation") << QByteArray("a\x80");
        QTest::newRow("nul") << QByteArray("a\0b", 3);
    }
    void plainUtf8()
    {
        QFETCH(QByteArray, utf8);
        const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
        const QString text = QString::fromUtf8(utf8);
        QCOMPARE(IsPlainUtf8(view), text.toUtf8() == utf8);
        if (IsPlainUtf8(view)) {
            const Utf8Length length = Utf8Length::Of(view);
            QCOMPARE(length.utf16, text.size());
            QCOMPARE(length.codePoints, text.toUcs4().size());
        }
    }

    void decodeCharacterReferences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("apostrophe 39") << "it&#39;s"
                                       << "it's";
        QTest::newRow("less-than 60") << "a&#60;b"
                                      << "a<b";
        QTest::newRow("quot") << "&quot;x&quot;"
                              << "\"x\"";
        QTest::newRow("amp") << "R&amp;D"
                             << "R&D";
        QTest::newRow("lt gt") << "&lt;b&gt;"
                               << "<b>";
        QTest::newRow("apos") << "&apos;"
                              << "'";
        QTest::newRow("nbsp") << "a&nbsp;b" << QString::fromUtf8("a\u00A0b");
        QTest::newRow("leading zero") << "&#039;"
                                      << "'";
        QTest::newRow("many leading zeros") << "&#0000000039;"
                                            << "'";
        QTest::newRow("letter 65") << "&#65;"
                                   << "A";
        QTest::newRow("hex lower") << "&#x27;"
                                   << "'";
        QTest::newRow("hex upper") << "&#X3C;"
                                   << "<";
        QTest::newRow("thai code point") << "&#3652;" << QString::fromUtf8("ไ");
        QTest::newRow("astral") << "&#x1F600;" << QString::fromUtf8("😀");
        QTest::newRow("one pass amp") << "&amp;lt;"
                                      << "&lt;";
        QTest::newRow("one pass numeric") << "&#38;#39;"
                                          << "&#39;";
        QTest::newRow("unknown name") << "&copy;"
                                      << "&copy;";
        QTest::newRow("upper-case name") << "&AMP;"
                                         << "&AMP;";
        QTest::newRow("no semicolon") << "&amp x &#39"
                                      << "&amp x &#39";
        QTest::newRow("zero") << "&#0;"
                              << "&#0;";
        QTest::newRow("past unicode") << "&#1114112;"
                                      << "&#1114112;";
        QTest::newRow("surrogate") << "&#xD800;"
                                   << "&#xD800;";
        QTest::newRow("empty digits") << "&#;&#x;"
                                      << "&#;&#x;";
        QTest::newRow("lone ampersand") << "a & b &"
                                        << "a & b &";
    }
    void decodeCharacterReferences()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(DecodeCharacterReferences(text), decoded);
    }

    void translatedText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("text");
        QTest::newRow("thai") << Success("สวัสดี") << true << QString::fromUtf8("สวัสดี");
        QTest::newRow("escaped quote")
            << Success(R"(He said \"hi\" to me)") << true << "He said \"hi\" to me";
        QTest::newRow("line feed") << Success(R"(one\ntwo)") << true << "one\ntwo";
        QTest::newRow("backslash") << Success(R"(a\\n)") << true << "a\\n";
        QTest::newRow("u escapes")
            << Success(R"(R\u0026D \u003cb\u003e \u0027x\u0027 \u003d)") << true << "R&D <b> 'x' =";
        QTest::newRow("surrogate pair")
            << Success(R"(\ud83d\ude00)") << true << QString::fromUtf8("😀");
        QTest::newRow("compact") << QByteArray(
            R"({"data":{"translations":[{"translatedText":"x"}]}})")
                                 << true << "x";
        QTest::newRow("empty text") << Success("") << true << "";
        QTest::newRow("error answer") << ErrorAnswer(400,
            "API key not valid. Please pass a valid API key.", "badRequest", "INVALID_ARGUMENT")
                                      << false << "";
        QTest::newRow("empty body") << QByteArray() << false << "";
        QTest::newRow("html") << QByteArray("<html>translatedText</html>") << false << "";
        QTest::newRow("cut short") << Success("abc").left(40) << false << "";
        QTest::newRow("no translations")
            << QByteArray(R"({"data":{"translations":[]}})") << false << "";
        QTest::newRow("number") << QByteArray(R"({"data":{"translations":[{"translatedText":5}]}})")
                                << false << "";
    }
    void translatedText()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        QFETCH(QString, text);
        const std::optional<QString> got = TranslatedTextOf(body);
        QCOMPARE(got.has_value(), found);
        if (found)
            QCOMPARE(*got, text);
    }

    // The list of translations reads as QJsonDocument reads it, whether the answer is
    // the service's usual one (read directly) or anything else.
    void translatedTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray pretty = "{\n  \"data\": {\n    \"translations\": [\n      {\n"
                                  "        \"translatedText\": \"A\"\n      },\n      {\n"
                                  "        \"translatedText\": \"B\"\n      }\n    ]\n  }\n}\n";
        const auto one = [](const QByteArray& text) {
            return "{\"data\":{\"translations\":[{\"translatedText\":\"" + text + "\"}]}}";
        };
        QTest::newRow("service layout") << pretty;
        QTest::newRow("three, compact") << QByteArray(
            R"({"data":{"translations":[{"translatedText":"a"},{"translatedText":""},{"translatedText":"c"}]}})");
        QTest::newRow("blanks everywhere") << QByteArray(
            " \r\n\t{ \"data\" : { \"translations\" : [ { \"translatedText\" : \"a\" } ] } } \n");
        QTest::newRow("empty list") << QByteArray(R"({"data":{"translations":[]}})");
        QTest::newRow("thai") << one("สวัสดี ชาวโลก");
        QTest::newRow("escapes") << one(R"(\"q\" \\ \/ \b\f\n\r\t end)");
        QTest::newRow("u escapes") << one(R"(R\u0026D \u003cb\u003E \u0027 \u00e9 \u0E01)");
        QTest::newRow("u zero") << one(R"(a\u0000b)");
        QTest::newRow("surrogate pair") << one(R"(\ud83d\ude00)");
        QTest::newRow("lone surrogate") << one(R"(x\ud83dy)");
        QTest::newRow("emoji as UTF-8") << one("😀");
        QTest::newRow("noncharacter") << one("a\xef\xbf\xbe"
                                             "b");
        QTest::newRow("invalid UTF-8") << one("a\xff"
                                              "b");
        QTest::newRow("overlong UTF-8") << one("a\xc0\xaf"
                                               "b");
        QTest::newRow("cut UTF-8") << one("a\xe0\xb8");
        QTest::newRow("control character") << one("a\x01"
                                                  "b");
        // Texts long enough to be read several bytes at a time, with what ends such a
        // read at different places.
        QTest::newRow("long text") << one("The quick brown fox jumps over the lazy dog, twice");
        QTest::newRow("long, escapes late") << one(R"(abcdefghijklmnopqrstu\"vw\u0026xyz)");
        QTest::newRow("long, control character late") << one("abcdefghijklmnop\x01"
                                                             "q");
        QTest::newRow("long, invalid UTF-8 late") << one("abcdefghijklmnopqrst\xff"
                                                         "uv");
        QTest::newRow("long, Thai after ASCII")
            << one("abcdefghijklmnopqrstuvwxyz สวัสดี abcdefghij");
        QTest::newRow("long, delete and Latin") << one("abcdefgh\x7fijklmnop\xc3\xa9"
                                                       "qrstuvwxyz");
        QTest::newRow("bad escape") << one(R"(a\x)");
        QTest::newRow("short u escape") << one(R"(a\u12)");
        QTest::newRow("detected language") << QByteArray(
            R"({"data":{"translations":[{"translatedText":"a","detectedSourceLanguage":"en"}]}})");
        QTest::newRow("key order") << QByteArray(
            R"({"data":{"translations":[{"detectedSourceLanguage":"en","translatedText":"a"}]}})");
        QTest::newRow("more in data")
            << QByteArray(R"({"data":{"model":"x","translations":[{"translatedText":"a"}]}})");
        QTest::newRow("number") << QByteArray(
            R"({"data":{"translations":[{"translatedText":5}]}})");
        QTest::newRow("null") << QByteArray(
            R"({"data":{"translations":[{"translatedText":null}]}})");
        QTest::newRow("no text") << QByteArray(R"({"data":{"translations":[{}]}})");
        QTest::newRow("trailing comma")
            << QByteArray(R"({"data":{"translations":[{"translatedText":"a"},]}})");
        QTest::newRow("more after the end") << pretty + "x";
        QTest::newRow("cut short") << pretty.left(pretty.size() - 6);
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + pretty;
        QTest::newRow("text starting with U+FEFF") << one("\xef\xbb\xbf"
                                                          "a");
        QTest::newRow("two U+FEFF") << one("\xef\xbb\xbf\xef\xbb\xbf"
                                           "a");
        QTest::newRow("U+FEFF after an escape") << one("\\n\xef\xbb\xbf"
                                                       "a");
        QTest::newRow("escaped U+FEFF") << one(R"(\ufeffa)");
        QTest::newRow("error answer") << ErrorAnswer(400,
            "API key not valid. Please pass a valid API key.", "badRequest", "INVALID_ARGUMENT");
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>translatedText</html>");
    }
    void translatedTexts()
    {
        QFETCH(QByteArray, body);
        std::optional<QStringList> expected;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        const QJsonValue list = document.object()
                                    .value(QLatin1String("data"))
                                    .toObject()
                                    .value(QLatin1String("translations"));
        if (error.error == QJsonParseError::NoError && document.isObject() && list.isArray()) {
            expected = QStringList();
            for (const QJsonValue& item : list.toArray()) {
                const QJsonValue text = item.toObject().value(QLatin1String("translatedText"));
                if (!text.isString()) {
                    expected.reset();
                    break;
                }
                *expected << text.toString();
            }
        }
        const std::optional<QStringList> got = TranslatedTextsOf(body);
        QCOMPARE(got.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(*got, *expected);
        // The same texts as UTF-8.
        const std::optional<std::vector<std::string>> utf8 = TranslatedTextsUtf8Of(body);
        QCOMPARE(utf8.has_value(), expected.has_value());
        for (qsizetype i = 0; expected && i < expected->size(); ++i)
            QCOMPARE(utf8->at(std::size_t(i)), expected->at(i).toStdString());
    }

    void noTranslationDescription()
    {
        QCOMPARE(NoTranslationDescription(400,
                     ErrorAnswer(400, "API key not valid. Please pass a valid API key.",
                         "badRequest", "INVALID_ARGUMENT")),
            QStringLiteral("The translation service refused the request (HTTP 400 Bad Request): "
                           "API key not valid. Please pass a valid API key."));
        QCOMPARE(NoTranslationDescription(200, QByteArray()),
            QStringLiteral(
                "The translation service sent no translation (HTTP 200 OK, empty answer)."));
        const QString html = NoTranslationDescription(
            502, QByteArray("<html>\n<b>Bad</b> gateway</html>") + QByteArray(500, 'x'));
        QVERIFY2(html.startsWith(QStringLiteral(
                     "The translation service sent no translation (HTTP 502 Bad Gateway). "
                     "Its answer began: <html> <b>Bad</b> gateway</html>")),
            qPrintable(html));
        QVERIFY(html.size() < 200);
    }

    // An answer quoting the request's address, whole or cut short by the service: no
    // 8 characters of the key survive, however the excerpt is cut.
    void keyRemovedBeforeCutting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("body");
        const QByteArray key = "AIzaSyD0123456789abcdefghijklmnopqrstuv";
        QTest::newRow("address cut at 80 characters")
            << QString::fromLatin1(key)
            << "<html><body>The requested URL /language/translate/v2?key=" + key
                + "&source=en&target=th was not found.</body></html>";
        QTest::newRow("cut-off prefix in the answer")
            << QString::fromLatin1(key) << "Bad request for key " + key.left(23) + "... (cut)";
        QTest::newRow("percent-encoded prefix, in a JSON message")
            << "SECRET key&=/4711-abcdefgh"
            << QByteArray(
                   R"({"error":{"code":400,"message":"Invalid key=SECRET%20key%26%3D%2F47"}})");
    }
    void keyRemovedBeforeCutting()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, body);
        const QString shown = NoTranslationDescription(404, body, key);
        for (const QString& form : { key, QString::fromLatin1(EncodeQueryText(key)) })
            for (qsizetype i = 0; i + 8 <= form.size(); ++i)
                QVERIFY2(!shown.contains(form.mid(i, 8)), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("[API key]")), qPrintable(shown));
    }

    void keyTestSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("working") << 200 << Success("นี่คือการทดสอบ") << "The key is working.";
        QTest::newRow("key invalid")
            << 400
            << ErrorAnswer(400, "API key not valid. Please pass a valid API key.", "badRequest",
                   "INVALID_ARGUMENT")
            << "The key is not working. Reason: Bad Request";
        QTest::newRow("no key") << 403
                                << ErrorAnswer(403, "The request is missing a valid API key.",
                                       "forbidden", "PERMISSION_DENIED")
                                << "The key is not working. Reason: Forbidden";
        QTest::newRow("too many segments")
            << 400 << ErrorAnswer(400, "Too many text segments", "invalid", "INVALID_ARGUMENT")
            << "The key is not working. Reason: Invalid";
        QTest::newRow("keyInvalid")
            << 400 << QByteArray(R"({"error":{"errors":[{"reason":"keyInvalid"}]}})")
            << "The key is not working. Reason: Key Invalid";
        QTest::newRow("dailyLimitExceeded")
            << 403 << QByteArray(R"({"error":{"errors":[{"reason":"dailyLimitExceeded"}]}})")
            << "The key is not working. Reason: Daily Limit Exceeded";
        QTest::newRow("only details")
            << 400 << QByteArray(R"({"error":{"details":[{"reason":"API_KEY_INVALID"}]}})")
            << "The key is not working. Reason: A P I _ K E Y _ I N V A L I D";
        QTest::newRow("no reason") << 400 << QByteArray(R"({"error":{"code":400,"message":"x"}})")
                                   << "The key is not working.";
        QTest::newRow("empty reason")
            << 400 << QByteArray(R"({"error":{"errors":[{"reason":""}]}})")
            << "The key is not working.";
        QTest::newRow("html page") << 404 << QByteArray("<html><title>Error 404</title></html>")
                                   << "The key is not working. Reason: HTTP 404 Not Found";
        QTest::newRow("empty body")
            << 200 << QByteArray() << "The key is not working. Reason: HTTP 200 OK";
        QTest::newRow("not json") << 200 << QByteArray("\"error\": nope")
                                  << "The key is not working. Reason: HTTP 200 OK";
        QTest::newRow("redirect") << 302 << QByteArray("<HTML>moved</HTML>")
                                  << "The key is not working. Reason: HTTP 302 Found";
        QTest::newRow("unknown status")
            << 599 << QByteArray() << "The key is not working. Reason: HTTP 599";
    }
    void keyTestSentence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        QCOMPARE(KeyTestSentence(status, body), sentence);
    }

    void endpoint_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("accepted"); // empty: refused
        QTest::newRow("https") << "https://translation.googleapis.com"
                               << "https://translation.googleapis.com";
        QTest::newRow("trailing slash") << "http://127.0.0.1:9/"
                                        << "http://127.0.0.1:9";
        QTest::newRow("loopback range") << "http://127.8.9.10:80"
                                        << "http://127.8.9.10:80";
        QTest::newRow("localhost") << "http://LocalHost:8080"
                                   << "http://LocalHost:8080";
        QTest::newRow("ipv6 loopback") << "http://[::1]:8080"
                                       << "http://[::1]:8080";
        QTest::newRow("https proxy with path") << "https://proxy.example/google"
                                               << "https://proxy.example/google";
        QTest::newRow("http elsewhere") << "http://translation.googleapis.com"
                                        << "";
        QTest::newRow("http private network") << "http://10.0.0.1:8080"
                                              << "";
        QTest::newRow("localhost lookalike") << "http://localhost.example.com"
                                             << "";
        QTest::newRow("other scheme") << "ftp://127.0.0.1"
                                      << "";
        QTest::newRow("no scheme") << "127.0.0.1:9"
                                   << "";
        QTest::newRow("user info") << "https://me:pw@example.com"
                                   << "";
    }
    void endpoint()
    {
        QFETCH(QString, address);
        QFETCH(QString, accepted);
        if (accepted.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Failure, CheckedEndpoint(address));
        } else {
            QCOMPARE(CheckedEndpoint(address), accepted);
        }
    }

    void endpoint_fromEnvironment()
    {
        const QByteArray saved = qgetenv("TAVRELLO_ENDPOINT");
        qunsetenv("TAVRELLO_ENDPOINT");
        QCOMPARE(TranslationEndpoint(), QStringLiteral("https://translation.googleapis.com"));
        qputenv("TAVRELLO_ENDPOINT", "http://192.168.1.5");
        try {
            TranslationEndpoint();
            QFAIL("a plain http endpoint on the network was accepted");
        } catch (const Failure& f) {
            QVERIFY(QString::fromUtf8(f.description()).contains(QLatin1String("https://")));
        }
        qputenv("TAVRELLO_ENDPOINT", saved);
    }
};

QTEST_GUILESS_MAIN(AnswerReading)
#include "tst_AnswerReading.moc"
