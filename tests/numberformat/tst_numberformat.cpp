// The displayed text of numbers under number format codes, checked against what
// the spreadsheet application shows for the same value and code (en-US).
#include "platform/workbook/NumberFormat.h"

#include <QtTest>

using namespace tavrello::workbook;

class TestNumberFormat : public QObject {
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void general_data();
    void general();
    void builtins_data();
    void builtins();
    void dateFormats_data();
    void dateFormats();
};

namespace {
QString Show(double v, const char* code, bool date1904 = false)
{
    return QString::fromStdString(FormatNumber(v, code, date1904));
}
} // namespace

void TestNumberFormat::formats_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QString>("expected");

    struct Case {
        const char* name;
        double value;
        const char* code;
        const char* expected;
        bool date1904 = false;
    };
    const Case cases[] = {
        // Digit placeholders and rounding (15 significant digits, half away from zero).
        { "round half up", 2.5, "0", "3" },
        { "round half away from zero", -2.5, "0", "-3" },
        { "binary 2.675 still rounds up", 2.675, "0.00", "2.68" },
        { "binary 1.005 still rounds up", 1.005, "0.00", "1.01" },
        { "small negative keeps its minus", -0.4, "0", "-0" },
        { "zero pads", 12.5, "000.000", "012.500" },
        { "optional digits vanish", 0.5, "#.##", ".5" },
        { "point stays without decimals", 5, "0.##", "5." },
        { "empty under #", 0, "#,###", "" },
        { "zero under #,##0", 0, "#,##0", "0" },
        { "question marks pad with blanks", 1.5, "???.??", "  1.5 " },
        { "more digits than placeholders", 123456, "0", "123456" },
        { "placeholders between literals", 5551234, "(###) ###-####", "() 555-1234" },
        { "digits fill from the right", 123456789, "000-00-0000", "123-45-6789" },
        // Thousands and scaling commas.
        { "thousands", -1234567.891, "#,##0.00", "-1,234,567.89" },
        { "thousands with zero padding", 5, "0,000", "0,005" },
        { "scale by thousand", 1234567, "#,##0,", "1,235" },
        { "scale by million", 12345678, "#,##0,,\"M\"", "12M" },
        { "scale after decimals", 1234567890, "0.0,,\"M\"", "1234.6M" },
        // Percent and scientific.
        { "percent", 0.1234, "0%", "12%" },
        { "percent with decimals", 0.12345, "0.00%", "12.35%" },
        { "negative percent", -0.5, "0%", "-50%" },
        { "escaped percent does not scale", 5, "0\\%", "5%" },
        { "scientific", 12345.678, "0.00E+00", "1.23E+04" },
        { "scientific small", 0.000123, "0.00E+00", "1.23E-04" },
        { "scientific E- hides plus", 12345, "0.00E-00", "1.23E04" },
        { "scientific rounds into next power", 9.999, "0.00E+00", "1.00E+01" },
        { "scientific zero", 0, "0.00E+00", "0.00E+00" },
        { "engineering", 12345, "##0.0E+0", "12.3E+3" },
        { "engineering million", 1234567, "##0.0E+0", "1.2E+6" },
        { "engineering small", 0.0001234, "##0.0E+0", "123.4E-6" },
        // Literals, escapes, blanks and fills.
        { "quoted text", 1234, "0 \"units\"", "1234 units" },
        { "minus goes before the currency", -1234.5, "\"$\"#,##0.00", "-$1,234.50" },
        { "escaped character", 5, "\\$0", "$5" },
        { "underscore leaves a blank", 1234.5, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)",
            "$1,234.50 " },
        { "fill is not shown", 5, "0*-", "5" },
        { "accounting zero", 0, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)", " -   " },
        { "general inside literals", 3, "General\" items\"", "3 items" },
        { "UTF-8 literal", 42, "0\" ชิ้น\"", "42 ชิ้น" },
        // Locale and currency brackets, colours.
        { "currency bracket", 5, "[$€-407]#,##0.00", "€5.00" },
        { "currency after the number", 1234.5, "#,##0.00 [$€-407]", "1,234.50 €" },
        { "locale only", 5, "[$-409]0.0", "5.0" },
        { "colour and negative section", -5, "[Blue]0;[Red](0)", "(5)" },
        { "numbered colour", 5, "[Color 10]0", "5" },
        // Sections and conditions.
        { "negative section", -1234.5, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", "($1,234.50)" },
        { "zero section", 0, "0;(0);\"zero\"", "zero" },
        { "tiny positive is not zero", 0.001, "0;(0);\"zero\"", "0" },
        { "empty zero section", 0, "0;-0;;@", "" },
        { "text section ignored for numbers", 7, "0;-0;;@", "7" },
        { "hidden negatives", -7, "0;;", "" },
        { "condition first section", 150, "[>=100]\"big \"0;\"small \"0", "big 150" },
        { "condition else section", 5, "[>=100]\"big \"0;\"small \"0", "small 5" },
        { "two conditions, low", -150, "[<=-100]\"low\";[>=100]\"high\";0", "low" },
        { "two conditions, high", 150, "[<=-100]\"low\";[>=100]\"high\";0", "high" },
        { "two conditions, else", 5, "[<=-100]\"low\";[>=100]\"high\";0", "5" },
        { "text-only code", 5, "@", "5" },
        { "text as second section", -5, "0.00;@", "-5.00" },
        { "literal-only section", -5, "\"abc\"", "-abc" },
        // Fractions.
        { "mixed fraction", 1.5, "# ?/?", "1 1/2" },
        { "proper fraction", 0.75, "# ?/?", " 3/4" },
        { "whole number in a fraction format", 2, "# ?/?", "2    " },
        { "best one-digit fraction", 3.14159265358979, "# ?/?", "3 1/7" },
        { "best two-digit fraction", 3.14159265358979, "# ?\?/??", "3 14/99" },
        { "best three-digit fraction", 3.14159265358979, "# ??\?/???", "3  16/113" },
        { "improper fraction", 1.25, "?/?", "5/4" },
        { "fixed denominator", 0.5, "# ?/8", " 4/8" },
        { "negative fraction", -1.5, "# ?/?", "-1 1/2" },
        // Dates, 1900 system.
        { "serial zero", 0, "m/d/yyyy", "1/0/1900" },
        { "first day", 1, "m/d/yyyy", "1/1/1900" },
        { "day before the phantom leap day", 59, "m/d/yyyy", "2/28/1900" },
        { "phantom leap day", 60, "m/d/yyyy", "2/29/1900" },
        { "day after the phantom leap day", 61, "m/d/yyyy", "3/1/1900" },
        { "weekday of serial 1", 1, "dddd", "Sunday" },
        { "last day", 2958465, "yyyy-mm-dd", "9999-12-31" },
        { "past the last day", 2958466, "yyyy-mm-dd", "#######" },
        { "negative date", -1, "m/d/yyyy", "#######" },
        { "long date", 45000, "dddd, mmmm d, yyyy", "Wednesday, March 15, 2023" },
        { "system long date", 44990, "[$-F800]dddd, mmmm dd, yyyy", "Sunday, March 5, 2023" },
        { "system long date tag", 44990, "[$-x-sysdate]dddd, mmmm dd, yyyy",
            "Sunday, March 5, 2023" },
        { "system time", 0.75, "[$-F400]h:mm:ss\\ AM/PM", "6:00:00 PM" },
        { "short names", 45000, "ddd d mmm yy", "Wed 15 Mar 23" },
        { "month initial", 45000, "mmmmm", "M" },
        { "built-in 15", 45000, "d-mmm-yy", "15-Mar-23" },
        { "escaped dashes", 45000, "yyyy\\-mm\\-dd", "2023-03-15" },
        { "Buddhist year", 45000, "d/m/bbbb", "15/3/2566" },
        // Times.
        { "date and time", 45000.75, "m/d/yyyy h:mm", "3/15/2023 18:00" },
        { "PM", 45000.75, "h:mm AM/PM", "6:00 PM" },
        { "midnight is 12 AM", 0, "h:mm AM/PM", "12:00 AM" },
        { "noon is 12 PM", 0.5, "h:mm AM/PM", "12:00 PM" },
        { "short am/pm", 0.75, "h:mm a/p", "6:00 p" },
        { "locale and text section", 0.75, "[$-409]h:mm:ss AM/PM;@", "6:00:00 PM" },
        { "seconds", 0.5 + 5.0 / 1440 + 7.0 / 86400, "hh:mm:ss", "12:05:07" },
        { "m before s is minutes", 302.4 / 86400, "m:ss", "5:02" },
        { "m after h is minutes", 0.5 + 5.0 / 1440, "h:m", "12:5" },
        { "built-in 47", 302.4 / 86400, "mmss.0", "0502.4" },
        { "fractional seconds", 1.25 / 86400, "ss.00", "01.25" },
        { "rounds to the next day", 45000.9999999, "m/d/yyyy h:mm", "3/16/2023 0:00" },
        { "elapsed hours", 1.5, "[h]:mm:ss", "36:00:00" },
        { "elapsed minutes", 0.0625, "[mm]:ss", "90:00" },
        { "elapsed seconds", 1.0 / 1440, "[ss]", "60" },
        // 1904 system.
        { "1904 serial zero", 0, "m/d/yyyy", "1/1/1904", true },
        { "1904 weekday", 0, "dddd", "Friday", true },
        { "1904 real leap day", 59, "m/d/yyyy", "2/29/1904", true },
        { "1904 last day", 2957003, "m/d/yyyy", "12/31/9999", true },
        { "1904 past the last day", 2957004, "m/d/yyyy", "#######", true },
        { "1904 negative time", -0.5, "[h]:mm", "-12:00", true },
        { "1900 negative time", -0.5, "[h]:mm", "#######" },
        // Thai locale: names and the Buddhist calendar.
        { "Thai names", 45000, "[$-41E]dddd d mmmm yyyy", "พุธ 15 มีนาคม 2023" },
        { "Thai short names, Buddhist calendar", 45000, "[$-107041E]ddd d mmm yy",
            "พ. 15 มี.ค. 66" },
        { "Thai language tag", 45000, "[$-th-TH]mmmmm", "ม" },
        // Codes this does not know fall back to General.
        { "unknown letters", 1234.5, "foo", "1234.5" },
        { "unclosed quote", 1234.5, "0\"abc", "1234.5" },
        { "unknown bracket", 1234.5, "[Unknown]0", "1234.5" },
        { "empty code", 1234.5, "", "1234.5" },
        { "five sections", 1234.5, "0;0;0;0;0", "1234.5" },
        { "number and date mixed", 1234.5, "0.00 yyyy", "1234.5" },
    };
    for (const Case& c : cases)
        QTest::newRow(c.name) << c.value << QString::fromUtf8(c.code) << c.date1904
                              << QString::fromUtf8(c.expected);
}

void TestNumberFormat::formats()
{
    QFETCH(double, value);
    QFETCH(QString, code);
    QFETCH(bool, date1904);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(FormatNumber(value, code.toStdString(), date1904)), expected);
}

void TestNumberFormat::general_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("decimal") << -1234.5 << "-1234.5";
    QTest::newRow("third") << 1.0 / 3 << "0.333333333";
    QTest::newRow("negative two thirds") << -2.0 / 3 << "-0.666666667";
    QTest::newRow("pi") << 3.14159265358979 << "3.141592654";
    QTest::newRow("float noise") << 0.1 + 0.2 << "0.3";
    QTest::newRow("eleven digits") << 12345678901.0 << "12345678901";
    QTest::newRow("twelve digits") << 123456789012.0 << "1.23457E+11";
    QTest::newRow("rounds up to twelve digits") << 99999999999.9 << "1E+11";
    QTest::newRow("large") << 1e20 << "1E+20";
    QTest::newRow("ten thousandth") << 0.0001 << "0.0001";
    QTest::newRow("small fixed") << 0.000123456789 << "0.000123457";
    QTest::newRow("hundred thousandth") << 0.00001 << "1E-05";
    QTest::newRow("tiny negative") << -1e-30 << "-1E-30";
    QTest::newRow("three-digit exponent") << 1.23456789e-100 << "1.2346E-100";
}

void TestNumberFormat::general()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(Show(value, "General"), expected);
    // Built-in 0 is General too.
    QCOMPARE(Show(value, std::string(BuiltinFormatCode(0)).c_str()), expected);
}

void TestNumberFormat::builtins_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("1") << 1 << 1234.5 << "1235";
    QTest::newRow("4") << 4 << 1234.5 << "1,234.50";
    QTest::newRow("8 negative") << 8 << -1234.5 << "($1,234.50)";
    QTest::newRow("10") << 10 << 0.5 << "50.00%";
    QTest::newRow("11") << 11 << 1234.5 << "1.23E+03";
    QTest::newRow("13") << 13 << 0.5 << "  1/2 ";
    QTest::newRow("14") << 14 << 45000.0 << "3/15/2023";
    QTest::newRow("17") << 17 << 45000.0 << "Mar-23";
    QTest::newRow("19") << 19 << 45000.75 << "6:00:00 PM";
    QTest::newRow("22") << 22 << 45000.5 << "3/15/2023 12:00";
    QTest::newRow("37 negative") << 37 << -1234.0 << "(1,234)";
    QTest::newRow("44 positive") << 44 << 1234.5 << " $1,234.50 ";
    QTest::newRow("46") << 46 << 1.25 << "30:00:00";
    QTest::newRow("48") << 48 << 1234.5 << "1.2E+3";
    QTest::newRow("49") << 49 << 12.0 << "12";
    // Ids the en-US application leaves undefined.
    QTest::newRow("23") << 23 << 1.0 << "";
    QTest::newRow("36") << 36 << 1.0 << "";
    QTest::newRow("50") << 50 << 1.0 << "";
    QTest::newRow("-1") << -1 << 1.0 << "";
}

void TestNumberFormat::builtins()
{
    QFETCH(int, id);
    QFETCH(double, value);
    QFETCH(QString, expected);
    const std::string code(BuiltinFormatCode(id));
    if (code.empty())
        QVERIFY(expected.isEmpty());
    else
        QCOMPARE(Show(value, code.c_str()), expected);
}

void TestNumberFormat::dateFormats_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("isDate");
    QTest::newRow("date") << "m/d/yyyy" << true;
    QTest::newRow("time") << "h:mm AM/PM" << true;
    QTest::newRow("elapsed") << "[h]:mm" << true;
    QTest::newRow("minutes") << "mm:ss" << true;
    QTest::newRow("locale and text section") << "[$-409]d-mmm;@" << true;
    QTest::newRow("escaped separators") << "yyyy\\-mm" << true;
    QTest::newRow("General") << "General" << false;
    QTest::newRow("number") << "#,##0.00" << false;
    QTest::newRow("scientific") << "0.00E+00" << false;
    QTest::newRow("colour") << "[Red]0" << false;
    QTest::newRow("text") << "@" << false;
    QTest::newRow("quoted letters") << "0 \"days\"" << false;
    QTest::newRow("escaped letter") << "0\\d" << false;
    QTest::newRow("unreadable") << "\"d" << false;
}

void TestNumberFormat::dateFormats()
{
    QFETCH(QString, code);
    QFETCH(bool, isDate);
    QCOMPARE(IsDateFormat(code.toStdString()), isDate);
}

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
