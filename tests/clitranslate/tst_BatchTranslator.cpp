// The batch request of tavrello-cli: how texts are cut into requests, and what comes
// back from the fake service (order, decoding, busy answers, faults, parallel
// requests).
#include "FakeService.h"
#include "platform/http/HttpRequest.h"
#include "translation/BatchTranslator.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/TranslatorText.h"

#include <QtTest>

using tavrello::BatchTranslator;
using tavrello::test::FakeService;

class BatchTranslatorTest : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeService> fake;

    BatchTranslator::Outcome translate(const QStringList& texts, int* batchesDone = nullptr)
    {
        BatchTranslator batch(tavrello::kEnglishToThai);
        batch.SetGoogleAPIKey(QStringLiteral("secret-key-xyz"));
        batch.onBatchDone = [&](qsizetype) {
            if (batchesDone)
                ++*batchesDone;
        };
        return batch.Translate(texts);
    }

private slots:
    void initTestCase()
    {
        fake = std::make_unique<FakeService>();
        fake->useAsEndpoint();
        BatchTranslator::SetRetryBaseDelay(20);
    }
    void init() { fake->reset(); }

    void split_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("none") << QStringList {} << QList<int> {};
        QTest::newRow("at 128 texts")
            << QStringList(300, QStringLiteral("x")) << QList<int> { 128, 128, 44 };
        QTest::newRow("5,000 characters fit, one more does not")
            << QStringList { QString(4000, 'a'), QString(1000, 'b'), QStringLiteral("c") }
            << QList<int> { 2, 1 };
        QTest::newRow("a longer text goes alone")
            << QStringList { QStringLiteral("a"), QString(6000, 'b'), QStringLiteral("c") }
            << QList<int> { 1, 1, 1 };
        // Characters are code points: an emoji is one, not two UTF-16 units.
        QString emoji;
        for (int i = 0; i < 2500; ++i)
            emoji += QString::fromUtf8("😀");
        QTest::newRow("code points") << QStringList { emoji, QString(2500, 'a'),
            QStringLiteral("b") } << QList<int> { 2, 1 };
    }
    void split()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, sizes);
        QList<int> got;
        qsizetype next = 0;
        for (const BatchTranslator::Batch& b : BatchTranslator::SplitIntoBatches(texts)) {
            QCOMPARE(b.first, next); // in order, nothing left out
            next += b.count;
            got << int(b.count);
        }
        QCOMPARE(got, sizes);
    }

    // Translations come back in order into their places, empty texts are not sent,
    // and several requests run at once on kept-alive connections.
    void orderAndParallelRequests()
    {
        fake->setDelay(100);
        QStringList texts;
        for (int i = 0; i < 600; ++i)
            texts << (i == 7 ? QString() : QStringLiteral("Text %1").arg(i));
        int batches = 0;
        const BatchTranslator::Outcome out = translate(texts, &batches);
        QCOMPARE(batches, 5);
        QCOMPARE(fake->requests().size(), 5);
        QVERIFY(fake->connectionCount() > 1);
        QVERIFY(fake->connectionCount() <= BatchTranslator::kParallelRequests);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            QVERIFY(out.translations[std::size_t(i)].has_value());
            const QString want
                = texts[i].isEmpty() ? QString() : fake->expectedTranslation(texts[i]);
            QCOMPARE(*out.translations[std::size_t(i)], want);
        }
    }

    // The answer is read as JSON and its character references decoded, as for one text.
    void decoding()
    {
        fake->answerWith(200,
            "{\"data\": {\"translations\": [{\"translatedText\": \"R&amp;D &#39;x&#39; "
            "\\\"q\\\"\"},"
            " {\"translatedText\": \"line\\nbreak\"}]}}");
        const BatchTranslator::Outcome out
            = translate({ QStringLiteral("a"), QStringLiteral("b") });
        QCOMPARE(out.translations[0].value_or("-"), QStringLiteral("R&D 'x' \"q\""));
        QCOMPARE(out.translations[1].value_or("-"), QStringLiteral("line\nbreak"));
    }

    // Busy answers are retried up to 3 times; what is still refused then, or any
    // other fault, fails every text of its request with a description that never
    // shows the key.
    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("says"); // empty: translated
        QTest::newRow("503 twice, then answered") << "503" << 2 << 3 << QString();
        QTest::newRow("429 four times") << "429" << 4 << 4 << "HTTP 429 Too Many Requests";
        QTest::newRow("403 rate limit four times")
            << "403-rate" << 4 << 4 << "User Rate Limit Exceeded";
        QTest::newRow("not JSON") << "not-json" << 1 << 1
                                  << "Its answer began: Service temporarily confused";
        // Qt sends a request once more by itself when its connection was reset.
        QTest::newRow("connection reset") << "reset" << 2 << 2 << "could not be reached";
        QTest::newRow("answer far larger than the request")
            << "large:3000000" << 1 << 1 << "larger than the";
        QTest::newRow("answer trickled past the deadline")
            << "trickle:200" << 1 << 1 << "did not complete its answer within 1 seconds";
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(int, times);
        QFETCH(int, requests);
        QFETCH(QString, says);
        fake->addFault(fault, {}, times);
        if (fault.startsWith(QLatin1String("trickle")))
            tavrello::http::SetRequestDeadline(1000);
        const BatchTranslator::Outcome out
            = translate({ QStringLiteral("Hello"), QStringLiteral("Total") });
        tavrello::http::SetRequestDeadline(300000);
        QCOMPARE(fake->requests().size(), requests);
        for (std::size_t i = 0; i < 2; ++i) {
            if (says.isEmpty()) {
                QVERIFY(out.translations[i].has_value());
            } else {
                QVERIFY(!out.translations[i].has_value());
                QVERIFY2(out.failures[i].contains(says), qPrintable(out.failures[i]));
                QVERIFY(!out.failures[i].contains(QLatin1String("secret-key")));
            }
        }
    }

    void textLongerThanACellIsNotSent()
    {
        const QString tooLong(tavrello::translation::kMaxCellText + 1, QLatin1Char('x'));
        const BatchTranslator::Outcome out = translate({ QStringLiteral("Hello"), tooLong });
        QVERIFY(out.translations[0].has_value());
        QVERIFY(!out.translations[1].has_value());
        QVERIFY2(out.failures[1].contains("is 32768 characters long, more than the 32767 a cell"),
            qPrintable(out.failures[1]));
        QCOMPARE(fake->requests().size(), 1);
        QCOMPARE(fake->requests()[0].texts(), QStringList { QStringLiteral("Hello") });
    }

    void fewerTranslationsThanTexts()
    {
        fake->answerWith(200, "{\"data\": {\"translations\": [{\"translatedText\": \"one\"}]}}");
        const BatchTranslator::Outcome out
            = translate({ QStringLiteral("a"), QStringLiteral("b") });
        QVERIFY(!out.translations[0] && !out.translations[1]);
        QVERIFY2(out.failures[1].contains("sent 1 translations for 2 texts"),
            qPrintable(out.failures[1]));
    }
};

QTEST_GUILESS_MAIN(BatchTranslatorTest)
#include "tst_BatchTranslator.moc"
