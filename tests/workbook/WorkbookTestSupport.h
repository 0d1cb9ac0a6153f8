#pragma once
// What the workbook tests share: fixtures, zip entries read back independently
// of the component (raw compressed bytes included), and openpyxl as a reader of
// what the component writes.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace wbtest {

// A fixture file in tests/workbook/fixtures.
QString Fixture(const QString& name);

struct Entry {
    QByteArray data; // inflated
    QByteArray raw; // compressed, as stored
    int method = 0;
};
// Every entry of a zip file by name; empty map when the file is no zip.
QMap<QString, Entry> ZipEntries(const QString& path);

// Runs /usr/bin/python3 with a script from tests/workbook and arguments; gives
// its exit code, standard output and error output merged into `output`.
int RunPython(const QString& script, const QStringList& arguments, QString& output);

QByteArray ReadFile(const QString& path);
bool WriteFile(const QString& path, const QByteArray& data);

} // namespace wbtest
