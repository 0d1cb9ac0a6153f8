// Formula text: tokens with their spans (string literals, sheet-qualified
// references, function names, structured references), and sheet prefixes read
// and written back.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "WorkbookTestSupport.h"
#include "platform/Failure.h"
#include "platform/workbook/FormulaLiterals.h"
#include "platform/workbook/FormulaTokens.h"
#include "platform/workbook/StructuredRefs.h"
#include "platform/workbook/Workbook.h"

using namespace tavrello::workbook::formula;
using tavrello::workbook::TranslationFollowUp;
using tavrello::workbook::TranslationTable;

namespace {

// Maps each token kind to the one- or two-character code used in the expected token strings. All
// six punctuation kinds (parentheses, array braces, comma and semicolon) share "p", so expected
// strings tell them apart only by the token text that follows the colon.
QString KindLetter(TokenKind kind)
{
    switch (kind) {
    case TokenKind::Whitespace:
        return "_";
    case TokenKind::String:
        return "S";
    case TokenKind::Number:
        return "N";
    case TokenKind::Bool:
        return "B";
    case TokenKind::Error:
        return "E";
    case TokenKind::Reference:
        return "R";
    case TokenKind::Name:
        return "n";
    case TokenKind::Function:
        return "F";
    case TokenKind::StructuredRef:
        return "T";
    case TokenKind::Open:
    case TokenKind::Close:
    case TokenKind::ArrayOpen:
    case TokenKind::ArrayClose:
    case TokenKind::Comma:
    case TokenKind::Semicolon:
        return "p";
    case TokenKind::Operator:
        return "o";
    case TokenKind::Other:
        return "?";
    }
    // Reached only for a value outside the listed enumerators, since every enumerator returns
    // inside the switch; it also gives the function a return on every path.
    return "?";
}

// "F:SUM p:( R:A1 p:)" with "|prefix" after a reference's sheet prefix.
QString Describe(std::string_view f)
{
    // Filled with one "kind:text" entry per token and joined with single spaces at the end.
    QStringList parts;
    std::size_t at = 0;
    // Tokens must cover the formula end to end with no holes or overlaps. `at` holds the end of
    // the previous token, so the first token that starts anywhere else stops the walk with "gap at
    // N", where N is the offset it was expected to start at.
    for (const Token& t : Tokenize(f)) {
        if (t.start != at)
            return "gap at " + QString::number(at);
        at = t.end;
        // Tokens hold offsets into the formula (start and end), so Text and Prefix are given `f`
        // to cut out the characters they cover.
        QString part = KindLetter(t.kind) + ":" + QString::fromStdString(std::string(t.Text(f)));
        if (t.HasSheetPrefix())
            part += "|" + QString::fromStdString(std::string(t.Prefix(f)));
        parts << part;
    }
    // Catches a token list that stops before the end of the formula. An empty formula yields no
    // tokens, `at` stays 0 and equals the size, so the result is the empty string that the "empty"
    // row expects.
    if (at != f.size())
        return "short";
    return parts.join(' ');
}

} // namespace

// QtTest runs every private slot as a test function; each slot ending in _data supplies the rows
// for the slot of the same name without that suffix.
class TestWorkbookFormula : public QObject {
    Q_OBJECT
private slots:
    void tokens_data();
    void tokens();
    void literals();
    void functionNames();
    void prefixes_data();
    void prefixes();
    void translatedLiterals_data();
    void translatedLiterals();
    void wildcards();
    void passThrough();
    void renamedColumns_data();
    void renamedColumns();
    void pivotCacheLeftAsItWas_data();
    void pivotCacheLeftAsItWas();
    void escapedAndSharedFormulasFollow();
};

// Each row pairs a formula with the expected Describe output: kind letter, token text and, after
// "|", the sheet prefix the tokenizer reports.
void TestWorkbookFormula::tokens_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("tokens");
    QTest::newRow("comparison") << "IF(B2=\"Paid\",D2,0)"
                                << "F:IF p:( R:B2 o:= S:\"Paid\" p:, R:D2 p:, N:0 p:)";
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"&A1"
                                   << "S:\"say \"\"hi\"\"\" o:& R:A1";
    QTest::newRow("range and criteria") << "COUNTIF($B$2:$B$6,\"<>Open\")"
                                        << "F:COUNTIF p:( R:$B$2:$B$6 p:, S:\"<>Open\" p:)";
    QTest::newRow("sheet-qualified") << "Sheet2!A1+'Q1 Sales'!$B$2:C3"
                                     << "R:Sheet2!A1|Sheet2 o:+ R:'Q1 Sales'!$B$2:C3|'Q1 Sales'";
    QTest::newRow("quote in sheet name") << "'Bob''s'!A1"
                                         << "R:'Bob''s'!A1|'Bob''s'";
    QTest::newRow("range of sheets")
        << "SUM(Jan:Mar!B2,'Jan 1:Mar 1'!C3)"
        << "F:SUM p:( R:Jan:Mar!B2|Jan:Mar p:, R:'Jan 1:Mar 1'!C3|'Jan 1:Mar 1' p:)";
    // "[2]!Rate" has a prefix that is only a workbook part, so it is a name token with prefix
    // "[2]", while "[1]Data!C3" is a reference.
    QTest::newRow("other workbook") << "[1]Data!C3*[2]!Rate"
                                    << "R:[1]Data!C3|[1]Data o:* n:[2]!Rate|[2]";
    QTest::newRow("columns and rows") << "SUM(A:C)+SUM(3:5)+Sheet1!$2:$4"
                                      << "F:SUM p:( R:A:C p:) o:+ F:SUM p:( R:3:5 p:) o:+ "
                                         "R:Sheet1!$2:$4|Sheet1";
    QTest::newRow("sheet-qualified name") << "Sheet1!Rate*Total"
                                          << "n:Sheet1!Rate|Sheet1 o:* n:Total";
    // "#REF!" after a sheet prefix is one reference token carrying that prefix; the bare "#N/A" is
    // an error token.
    QTest::newRow("deleted reference") << "Sheet1!#REF!+#N/A"
                                       << "R:Sheet1!#REF!|Sheet1 o:+ E:#N/A";
    QTest::newRow("structured")
        << "SUM(Sales[Amount])+Sales[[#This Row],[Q1]:[Q4]]-[@Qty]"
        << "F:SUM p:( T:Sales[Amount] p:) o:+ T:Sales[[#This Row],[Q1]:[Q4]] o:- T:[@Qty]";
    QTest::newRow("escaped column") << "T1['[x']]"
                                    << "T:T1['[x']]";
    QTest::newRow("new function") << "_xlfn.XLOOKUP(\"a\",A:A,B:B)"
                                  << "F:_xlfn.XLOOKUP p:( S:\"a\" p:, R:A:A p:, R:B:B p:)";
    // The exponent sign stays inside "1.5E+3", a leading dot still starts a number, and "%" is
    // split off as its own operator after the 2.
    QTest::newRow("numbers and booleans") << "1.5E+3+.5-2%*TRUE"
                                          << "N:1.5E+3 o:+ N:.5 o:- N:2 o:% o:* B:TRUE";
    QTest::newRow("array constant")
        << "MATCH(A1,{\"a\",\"b\";1,2},0)"
        << "F:MATCH p:( R:A1 p:, p:{ S:\"a\" p:, S:\"b\" p:; N:1 p:, N:2 p:} p:, N:0 p:)";
    QTest::newRow("operators") << "A1<>B1<=C1>=D1"
                               << "R:A1 o:<> R:B1 o:<= R:C1 o:>= R:D1";
    // The space between the two ranges is its own whitespace token, so the expected string shows
    // "_:" followed by the one-space token text and then the joining space.
    QTest::newRow("intersection") << "A1:B5 B2:C3"
                                  << "R:A1:B5 _:  R:B2:C3";
    // XFD is the last column a reference may use, so one column further makes the same shape a
    // name.
    QTest::newRow("column past XFD is a name") << "XFE1+XFD1"
                                               << "n:XFE1 o:+ R:XFD1";
    QTest::newRow("Thai name") << "ยอดรวม*2"
                               << "n:ยอดรวม o:* N:2";
    // A string with no closing quote becomes an Other token running to the end of the formula, so
    // Describe still reports full coverage.
    QTest::newRow("unclosed string") << "A1&\"abc"
                                     << "R:A1 o:& ?:\"abc";
    QTest::newRow("empty") << ""
                           << "";
}

void TestWorkbookFormula::tokens()
{
    QFETCH(QString, formula);
    QFETCH(QString, tokens);
    // The std::string from toStdString is a temporary that lives until the end of this full
    // expression, which covers the whole Describe call that views it.
    QCOMPARE(Describe(formula.toStdString()), tokens);
}

// QuoteString and StringValue must undo each other: inner double quotes are doubled, and the empty
// value becomes a pair of quotes. fromUtf8 is used because the Thai case is written as UTF-8
// bytes.
void TestWorkbookFormula::literals()
{
    struct Case {
        const char* value;
        const char* literal;
    };
    for (Case c : { Case { "Paid", "\"Paid\"" }, Case { "", "\"\"" },
             Case { "say \"hi\"", "\"say \"\"hi\"\"\"" }, Case { "ชำระแล้ว", "\"ชำระแล้ว\"" } }) {
        QCOMPARE(QString::fromStdString(QuoteString(c.value)), QString::fromUtf8(c.literal));
        QCOMPARE(QString::fromStdString(StringValue(c.literal)), QString::fromUtf8(c.value));
    }
}

// The rows show that every "_xlfn." and "_xlws." prefix is removed, one or both, and that the rest
// is uppercased, as "_xlws.sort" becomes "SORT".
void TestWorkbookFormula::functionNames()
{
    QCOMPARE(QString::fromStdString(FunctionName("_xlfn.XLOOKUP")), QString("XLOOKUP"));
    QCOMPARE(QString::fromStdString(FunctionName("_xlfn._xlws.FILTER")), QString("FILTER"));
    QCOMPARE(QString::fromStdString(FunctionName("_xlws.sort")), QString("SORT"));
    QCOMPARE(QString::fromStdString(FunctionName("countifs")), QString("COUNTIFS"));
}

// Each row gives a prefix as written in a formula, the workbook, first-sheet and last-sheet parts
// ParseSheetPrefix should find, and what WriteSheetPrefix writes back.
void TestWorkbookFormula::prefixes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("written"); // empty: not a prefix
    QTest::newRow("plain") << "Sheet1"
                           << ""
                           << "Sheet1"
                           << ""
                           << "Sheet1";
    QTest::newRow("quoted blank") << "'My Sheet'"
                                  << ""
                                  << "My Sheet"
                                  << ""
                                  << "'My Sheet'";
    // Quotes that are not needed are dropped on writing, while spaces, non-ASCII letters,
    // cell-like or R1C1-like names and a leading digit keep them.
    QTest::newRow("needless quotes") << "'Data'"
                                     << ""
                                     << "Data"
                                     << ""
                                     << "Data";
    QTest::newRow("doubled quote") << "'Bob''s'"
                                   << ""
                                   << "Bob's"
                                   << ""
                                   << "'Bob''s'";
    QTest::newRow("Thai is quoted") << "'ยอดขาย'"
                                    << ""
                                    << "ยอดขาย"
                                    << ""
                                    << "'ยอดขาย'";
    QTest::newRow("looks like a cell") << "'A1'"
                                       << ""
                                       << "A1"
                                       << ""
                                       << "'A1'";
    QTest::newRow("R1C1 look-alike") << "'R2C3'"
                                     << ""
                                     << "R2C3"
                                     << ""
                                     << "'R2C3'";
    QTest::newRow("leading digit") << "'2024'"
                                   << ""
                                   << "2024"
                                   << ""
                                   << "'2024'";
    QTest::newRow("range of sheets") << "'Jan 1:Mar'"
                                     << ""
                                     << "Jan 1"
                                     << "Mar"
                                     << "'Jan 1:Mar'";
    QTest::newRow("other book") << "[1]Data"
                                << "[1]"
                                << "Data"
                                << ""
                                << "[1]Data";
    QTest::newRow("other book quoted") << "'[1]My Data'"
                                       << "[1]"
                                       << "My Data"
                                       << ""
                                       << "'[1]My Data'";
    QTest::newRow("book only") << "[2]"
                               << "[2]"
                               << ""
                               << ""
                               << "[2]";
    // An apostrophe inside a quoted name that is not doubled makes the prefix unparseable.
    QTest::newRow("lone quote") << "'Bob's'"
                                << ""
                                << ""
                                << ""
                                << "";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << ""
                           << "";
}

void TestWorkbookFormula::prefixes()
{
    QFETCH(QString, prefix);
    QFETCH(QString, book);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, written);
    auto parsed = ParseSheetPrefix(prefix.toStdString());
    // A parse result is expected exactly when the row has a written form, so rows with an empty
    // "written" column stop after this check.
    QCOMPARE(parsed.has_value(), !written.isEmpty());
    if (!parsed)
        return;
    QCOMPARE(QString::fromStdString(parsed->book), book);
    QCOMPARE(QString::fromStdString(parsed->first), first);
    QCOMPARE(QString::fromStdString(parsed->last), last);
    QCOMPARE(QString::fromStdString(WriteSheetPrefix(*parsed)), written);
}

// "expected" empty means TranslateLiterals returns no value; "code" is the expected count of
// literals left alone because the function argument they sit in is read as code, not as text.
void TestWorkbookFormula::translatedLiterals_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("expected"); // empty: unchanged
    QTest::addColumn<int>("code"); // literals kept as code
    // code defaults to 0, so only rows with literals in code arguments pass a count.
    auto row = [](const char* name, const char* f, const char* e, int code = 0) {
        QTest::newRow(name) << QString::fromUtf8(f) << QString::fromUtf8(e) << code;
    };
    row("comparison", "IF(B2=\"Paid\",D2,0)", "IF(B2=\"ชำระแล้ว\",D2,0)");
    row("letter case ignored", "B2=\"paid\"", "B2=\"ชำระแล้ว\"");
    // EXACT compares case-sensitively, so "paid" does not match the table's "Paid" and the formula
    // stays unchanged, while the plain comparison in the row above ignores case.
    row("exact compare keeps case", "EXACT(B2,\"paid\")", "");
    row("exact compare, same case", "EXACT(B2,\"Paid\")", "EXACT(B2,\"ชำระแล้ว\")");
    row("criterion", "COUNTIF(B2:B6,\"Paid\")", "COUNTIF(B2:B6,\"ชำระแล้ว\")");
    row("criterion operator", "COUNTIF(B2:B6,\"<>Open\")", "COUNTIF(B2:B6,\"<>เปิด\")");
    row("criteria pairs", "SUMIFS(C2:C6,A2:A6,\"Apple\",B2:B6,\"=Paid\")",
        "SUMIFS(C2:C6,A2:A6,\"แอปเปิล\",B2:B6,\"=ชำระแล้ว\")");
    row("sum range text is plain", "SUMIF(A2:A6,\"Apple\",C2:C6)", "SUMIF(A2:A6,\"แอปเปิล\",C2:C6)");
    row("wildcards kept", "COUNTIF(A2:A6,\"Pear*\")", "COUNTIF(A2:A6,\"ลูกแพร์*\")");
    // "Apple*" matched "Apple pie", whose translation does not begin with "แอปเปิล".
    row("pattern that would match other texts", "COUNTIF(A2:A6,\"Apple*\")", "");
    row("lookup", "_xlfn.XLOOKUP(\"Pear\",A:A,C:C)", "_xlfn.XLOOKUP(\"ลูกแพร์\",A:A,C:C)");
    row("array constant", "SUM(COUNTIF(B2:B6,{\"Paid\",\"Open\"}))",
        "SUM(COUNTIF(B2:B6,{\"ชำระแล้ว\",\"เปิด\"}))");
    row("quote doubled", "A1=\"Say \"\"hi\"\"\"", "A1=\"พูดว่า \"\"สวัสดี\"\"\"");
    // TEXT's second argument is a number format, so its "Paid" is counted as code and stays, while
    // the "Paid" joined by & is translated.
    row("number format is code", "TEXT(C2,\"Paid\")&\"Paid\"", "TEXT(C2,\"Paid\")&\"ชำระแล้ว\"", 1);
    row("reference text is code", "INDIRECT(\"Paid\"&\"!A1\")", "", 1);
    // Both literals sit inside IF, which is itself inside INDIRECT's argument, so each counts as
    // code: two in all, and nothing changes.
    row("nested in a code argument", "INDIRECT(IF(A1,\"Paid\",\"Open\"))", "", 2);
    row("hyperlink target code, label text", "HYPERLINK(\"Paid\",\"Paid\")",
        "HYPERLINK(\"Paid\",\"ชำระแล้ว\")", 1);
    row("cell and info types", "CELL(\"Paid\",A1)&INFO(\"Open\")", "", 2);
    row("address sheet", "ADDRESS(1,1,1,TRUE,\"Paid\")", "", 1);
    row("untranslated text", "A1=\"Closed\"", "");
    row("no literal", "SUM(A1:A5)", "");
}

// A fresh table and follow-up are built for every row, so counts never carry over from one row to
// the next.
void TestWorkbookFormula::translatedLiterals()
{
    QFETCH(QString, formula);
    QFETCH(QString, expected);
    QFETCH(int, code);
    TranslationTable table;
    table.Add("Paid", "ชำระแล้ว");
    table.Add("Open", "เปิด");
    table.Add("Apple", "แอปเปิล");
    table.Add("Apple pie", "พายแอปเปิล");
    table.Add("Pear", "ลูกแพร์");
    table.Add("Say \"hi\"", "พูดว่า \"สวัสดี\"");
    TranslationFollowUp followUp;
    auto out = TranslateLiterals(formula.toStdString(), table, followUp);
    // An absent result becomes a null QString, which compares equal to the empty expected text of
    // unchanged rows.
    QCOMPARE(out ? QString::fromStdString(*out) : QString(), expected);
    QCOMPARE(followUp.codeLiterals, code);
}

// The assertions show "*" as any run of characters, "?" as exactly one, "~" making the next
// wildcard literal, and matching that ignores letter case.
void TestWorkbookFormula::wildcards()
{
    QVERIFY(WildcardMatch("App*", "apple pie"));
    QVERIFY(WildcardMatch("*pie", "Apple pie"));
    QVERIFY(WildcardMatch("?pple", "Apple"));
    QVERIFY(!WildcardMatch("?pple", "pple"));
    QVERIFY(WildcardMatch("~*x", "*x"));
    QVERIFY(!WildcardMatch("~*x", "ax"));
    QVERIFY(WildcardMatch("a*b*c", "axxbyyc"));
    QVERIFY(!WildcardMatch("a*b*c", "axxbyy"));
    QVERIFY(WildcardMatch("แอป*", "แอปเปิล"));

    // A text translated two ways in one run is left where it is.
    TranslationTable table;
    // Two Adds with the same source and different translations make "Paid" ambiguous, so
    // TranslateLiterals returns nothing and counts the literal as ambiguous.
    table.Add("Paid", "ชำระแล้ว");
    table.Add("Paid", "จ่ายแล้ว");
    TranslationFollowUp followUp;
    QVERIFY(!TranslateLiterals("B2=\"Paid\"", table, followUp));
    QCOMPARE(followUp.ambiguousLiterals, 1);

    // Texts copied in and texts borrowed make one table: two ways still clash, and a
    // borrowed text is found in its own case and another.
    const std::string paid = "Paid", open = "Open", thaiOpen = "เปิด";
    TranslationTable mixed;
    mixed.Add("Paid", "ชำระแล้ว");
    mixed.AddBorrowed(paid, "จ่ายแล้ว");
    mixed.AddBorrowed(open, thaiOpen);
    mixed.AddBorrowed(open, open); // translated the same: not recorded
    QVERIFY(!mixed.Empty());
    QVERIFY(mixed.IsAmbiguous("Paid", false));
    QVERIFY(mixed.Find("Open", false) == thaiOpen);
    // With true as the second argument, "OPEN" finds the entry added as "Open".
    QVERIFY(mixed.Find("OPEN", true) == thaiOpen);
    QCOMPARE(mixed.Size(), std::size_t(1));
}

// The first list only yields a cell's or a literal's value as it is (references, lookups, IF,
// IFERROR); the second builds or changes text (&, UPPER, LEFT, TEXT, CONCAT) or reads another
// workbook, and must not pass.
void TestWorkbookFormula::passThrough()
{
    for (const char* f : { "A1", "IF(B2>0,\"Paid\",C2)", "INDEX(A:A,MATCH(D1,B:B,0))",
             "IFERROR(VLOOKUP(A1,Sheet2!A:B,2,FALSE),\"\")", "_xlfn.XLOOKUP(A1,B:B,C:C)" })
        QVERIFY2(PassesTextThrough(f), f);
    for (const char* f : { "A1&\"x\"", "UPPER(A1)", "LEFT(A1,3)", "TEXT(A1,\"0\")", "[1]Data!A1",
             "_xlfn.CONCAT(A1,B1)" })
        QVERIFY2(!PassesTextThrough(f), f);
}

// Every row renames the column "Amount" of the table "Sales"; "expected" is the whole formula
// after the rename.
void TestWorkbookFormula::renamedColumns_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("expected");
    // Inside the table (a calculated column), references may leave the table's name out;
    // one that needs escapes after the rename gets it, since LibreOffice reads the
    // escaped form only after a table name.
    QTest::newRow("plain name stays unqualified") << "[@Amount]*2"
                                                  << "Total"
                                                  << "[@Total]*2";
    QTest::newRow("escaped name qualified") << "[@Amount]*2"
                                            << "[th] Amount"
                                            << "Sales[@['[th'] Amount]]*2";
    // "Net %" already sits in a bracketed item, yet the reference still gains the table name in
    // front.
    QTest::newRow("this row qualified") << "[[#This Row],[Amount]]"
                                        << "Net %"
                                        << "Sales[[#This Row],[Net %]]";
    QTest::newRow("column qualified") << "SUM([Amount])"
                                      << "a.b"
                                      << "SUM(Sales[[a.b]])";
    QTest::newRow("qualified already") << "SUM(Sales[Amount])"
                                       << "[th] Amount"
                                       << "SUM(Sales[['[th'] Amount]])";
    QTest::newRow("Thai name needs no escape") << "Sales[[#This Row],[Amount]]"
                                               << "จำนวนเงิน"
                                               << "Sales[[#This Row],[จำนวนเงิน]]";
}

void TestWorkbookFormula::renamedColumns()
{
    QFETCH(QString, formula);
    QFETCH(QString, newName);
    QFETCH(QString, expected);
    // Every row makes the same call, passing "Sales" twice and true; only the formula and the new
    // column name change from row to row.
    auto out = tavrello::workbook::RenameColumnReferences(
        formula.toStdString(), "Sales", "Sales", "Amount", newName.toStdString(), true);
    // Each row expects a rewritten formula; an empty result fails here before the text is
    // compared.
    QVERIFY(out);
    QCOMPARE(QString::fromStdString(*out), expected);
}

// makeArgs go to the script that builds the workbook; cells are the translated texts written into
// A1 to A6; fields and items are the expected pivot counts; refused is text that one of the
// refusal sentences must contain.
void TestWorkbookFormula::pivotCacheLeftAsItWas_data()
{
    QTest::addColumn<QStringList>("makeArgs");
    QTest::addColumn<QStringList>("cells"); // A1..A6 of Orders, as translated
    QTest::addColumn<int>("fields"); // field names translated
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("refused"); // a part of the sentence
    // A calculated field names fields in its formula: renaming them would break it.
    QTest::newRow("calculated field")
        << QStringList { "--calculated-field" }
        << QStringList { "Item", "Apfel", "Birne", "Apfel", "Banane", "Birne" } << 0 << 3
        << "calculated fields name the field 'Product'";
    // Two items that would read the same: all of the field's items stay.
    QTest::newRow("items that would meet")
        << QStringList {} << QStringList { "Item", "Obst", "Obst", "Obst", "Banane", "Obst" } << 1
        << 0 << "two items of the field 'Item' would have the same text";
}

// Example: in "items that would meet", Apple and Pear both become "Obst", so the field's items
// stay as they were (0 items) while the field name Product still becomes "Item" (1 field). With
// the calculated field, Apfel, Birne and Banane are distinct, giving 3 items, but the field name
// stays.
void TestWorkbookFormula::pivotCacheLeftAsItWas()
{
    QFETCH(QStringList, makeArgs);
    QFETCH(QStringList, cells);
    QFETCH(int, fields);
    QFETCH(int, items);
    QFETCH(QString, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath("orders.xlsx");
    QProcess make;
    // The builder script is run with the system python3 from the source tree named by
    // TAVRELLO_SOURCE_DIR; the output path comes first, then the row's extra arguments.
    make.start("/usr/bin/python3",
        QStringList {
            qEnvironmentVariable("TAVRELLO_SOURCE_DIR") + "/tests/formulas/make_orderbook.py",
            path }
            + makeArgs);
    // Fails the row if the script has not finished within 60 seconds or exits with a nonzero code.
    QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);

    auto book = tavrello::workbook::Workbook::Open(path.toStdString());
    auto& orders = book->GetWorksheet(0);
    TranslationTable table;
    const char* sources[] = { "Product", "Apple", "Pear", "Apple", "Banana", "Pear" };
    // Rows are 1-based, while `cells` and `sources` are 0-based, hence row - 1. Each English
    // source is paired in the table with the text just written in the same cell.
    for (int row = 1; row <= 6; ++row) {
        orders.SetValue(row, 1, cells[row - 1].toStdString());
        table.Add(sources[row - 1], cells[row - 1].toStdString());
    }
    const TranslationFollowUp followUp = book->FollowTranslations(table);
    QCOMPARE(followUp.pivotFields, fields);
    QCOMPARE(followUp.pivotItems, items); // shared items plus values kept in records
    QString sentences;
    // All refusal sentences are joined with spaces so one search finds the expected text in any of
    // them.
    for (const std::string& s : followUp.refused)
        sentences += QString::fromStdString(s) + " ";
    QVERIFY2(sentences.contains(refused), qPrintable(sentences));
}

// What names a sheet or a text only through a character reference, a shared formula
// whose master holds no text, and what comes after the cells all follow a rename and
// the translations.
void TestWorkbookFormula::escapedAndSharedFormulasFollow()
{
    // The book lives in the inner block and is destroyed before the saved package is read back.
    QTemporaryDir dir;
    const QString saved = dir.filePath("followed.xlsx");
    {
        auto book = tavrello::workbook::Workbook::Open(
            wbtest::Fixture("formulas_escaped.xlsx").toStdString());
        // RenameSheet returns the name the sheet ends up with, checked to be the one asked for.
        QCOMPARE(book->RenameSheet(0, "Bestellungen"), std::string("Bestellungen"));
        TranslationTable table;
        table.Add("Open", "Offen");
        table.Add("Closed", "Zu");
        const TranslationFollowUp followUp = book->FollowTranslations(table);
        QCOMPARE(followUp.formulas, 2); // C1 and the conditional format
        QCOMPARE(followUp.cachedResults, 4); // B1, B2, B4 and Sums!A1
        const auto headers = book->ReaderTexts(tavrello::workbook::TextKind::HeaderFooter);
        QCOMPARE(headers.size(), std::size_t(1));
        QCOMPARE(headers[0].Text(), std::string("Order list"));
        // The callback given to SaveAs returns true for every pair of strings it is passed.
        book->SaveAs(
            saved.toStdString(), [](const std::string&, const std::string&) { return true; });
    }
    // Entries are looked up by path inside the package; a missing part yields empty data, so its
    // checks fail.
    const auto entries = wbtest::ZipEntries(saved);
    const QByteArray orders = entries.value("xl/worksheets/sheet1.xml").data;
    const QByteArray sums = entries.value("xl/worksheets/sheet2.xml").data;
    // The shared-formula master B1 and its follower B2 keep their formula markup while their
    // cached values take the translations.
    QVERIFY2(orders.contains("<f t=\"shared\" ref=\"B1:B2\" si=\"0\">A1</f><v>Offen</v>"), orders);
    QVERIFY2(orders.contains("<f t=\"shared\" si=\"0\"/><v>Zu</v>"), orders);
    QVERIFY2(orders.contains("<f>IF(A1=\"Offen\",1,0)</f>"), orders);
    QVERIFY2(orders.contains("<f>C1*2</f><v>2</v>"), orders);
    QVERIFY2(orders.contains("<f t=\"shared\" si=\"1\"/><v>Offen</v>"), orders);
    // Sums reaches the renamed sheet both in a cell formula and in a conditional-format rule, and
    // its header stays as it was, since the table holds no entry for it.
    QVERIFY2(sums.contains("<f>Bestellungen!A1</f><v>Offen</v>"), sums);
    QVERIFY2(sums.contains("<formula>Bestellungen!$A$1=\"Offen\"</formula>"), sums);
    QVERIFY2(sums.contains("<oddHeader>Order list</oddHeader>"), sums);
}

// Defines main for a test that needs no GUI application; the .moc include is required because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestWorkbookFormula)
#include "tst_workbook_formula.moc"
