// The language table, LanguageCode and NewTranslator.
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"

#include <QSet>
#include <QtTest>

using namespace tavrello;

class LanguageCodes : public QObject {
    Q_OBJECT
private slots:
    void table_isWellFormed()
    {
        QSet<QString> names, codes;
        for (const LanguageRow& row : kLanguageTable) {
            const QString name = QString::fromLatin1(row.name);
            QCOMPARE(name, name.toUpper());
            QVERIFY2(!name.contains(QLatin1Char(' ')), row.name);
            names.insert(name);
            codes.insert(QString::fromLatin1(row.code));
        }
        QCOMPARE(names.size(), 107);
        QCOMPARE(codes.size(), 107);
    }

    void languageCode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("thai lower") << "thai"
                                    << "th";
        QTest::newRow("thai capitals") << "THAI"
                                       << "th";
        QTest::newRow("thai first capital") << "Thai"
                                            << "th";
        QTest::newRow("english lower") << "english"
                                       << "en";
        QTest::newRow("english capitals") << "ENGLISH"
                                          << "en";
        QTest::newRow("leading blank") << " Thai"
                                       << "auto";
        QTest::newRow("trailing blank") << "Thai "
                                        << "auto";
        QTest::newRow("blank for underscore") << "Chinese Simplified"
                                              << "auto";
        QTest::newRow("empty") << ""
                               << "auto";
        QTest::newRow("unknown") << "Klingon"
                                 << "auto";
        QTest::newRow("zh-CN") << "chinese_simplified"
                               << "zh-CN";
        QTest::newRow("zh-TW") << "Chinese_Traditional"
                               << "zh-TW";
        QTest::newRow("pt-PT") << "portuguese_portugal"
                               << "pt-PT";
        QTest::newRow("hebrew") << "Hebrew"
                                << "iw";
        QTest::newRow("javanese") << "javanese"
                                  << "jw";
        QTest::newRow("filipino") << "Filipino"
                                  << "tl";
        QTest::newRow("cherokee") << "cherokee"
                                  << "chr";
        QTest::newRow("syriac") << "SYRIAC"
                                << "syr";
        QTest::newRow("haitian creole") << "haitian_creole"
                                        << "ht";
        QTest::newRow("scots gaelic") << "Scots_Gaelic"
                                      << "gd";
        QTest::newRow("uighur") << "uighur"
                                << "ug";
    }
    void languageCode()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QCOMPARE(LanguageCode(name), code);
    }

    void newTranslator_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("0") << 0 << "en"
                           << "th";
        QTest::newRow("1") << 1 << "th"
                           << "en";
        QTest::newRow("255") << 255 << "th"
                             << "en";
    }
    void newTranslator()
    {
        QFETCH(int, direction);
        QFETCH(QString, from);
        QFETCH(QString, to);
        CurrentApiKey = QStringLiteral("key-one");
        const auto translator = NewTranslator(quint8(direction));
        QCOMPARE(LanguageCode(translator->TranslateFrom()), from);
        QCOMPARE(LanguageCode(translator->TranslateTo()), to);
        QCOMPARE(translator->GoogleAPIKey(), QStringLiteral("key-one"));
        QVERIFY(translator->TranslateSource().isEmpty());
        QVERIFY(translator->HTTPRequester() == nullptr);
        QVERIFY(!translator->RequestFinished());
    }

    void newTranslator_keepsTheKeyItWasMadeWith()
    {
        CurrentApiKey = QStringLiteral("first");
        const auto early = NewTranslator(0);
        CurrentApiKey = QStringLiteral("second");
        const auto late = NewTranslator(0);
        QCOMPARE(early->GoogleAPIKey(), QStringLiteral("first"));
        QCOMPARE(late->GoogleAPIKey(), QStringLiteral("second"));
        CurrentApiKey.clear();
        QVERIFY(NewTranslator(0)->GoogleAPIKey().isEmpty()); // made even without a key
    }
};

QTEST_GUILESS_MAIN(LanguageCodes)
#include "tst_LanguageCodes.moc"
