#pragma once
// File names as bytes, carried in a QString without loss. Names on disk are bytes;
// most are UTF-8 and read as such, but a name that is not (written on another
// system, or in a legacy encoding) must still be opened, listed and saved under its
// own bytes. Each byte that does not decode is carried as the unpaired surrogate
// U+DC80..U+DCFF and written back as that byte, so NameFromBytes and NameToBytes
// give back exactly what they were given. Qt's own file classes cannot take such a
// name: paths made by NameFromBytes go to the system as NameToBytes's bytes.
#include <QByteArray>
#include <QString>

namespace tavrello::files {

QString NameFromBytes(const QByteArray& bytes);
QByteArray NameToBytes(const QString& name);

// The name for a message: each byte that did not decode shown as U+FFFD.
QString ShownFileName(const QString& name);

// Whether something is there (a link to nothing is not), and a folder made with the
// folders above it, under names kept as bytes.
bool Exists(const QString& path);
bool MakeFolders(const QString& path);

} // namespace tavrello::files
