#include "window/PointerImages.h"

#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace tavrello {

std::optional<QCursor> LoadPointerFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.peek(22);
    QImageReader reader(&file);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;

    // ICONDIR (6 bytes) then the first ICONDIRENTRY: for a cursor (type 2) its
    // planes and bit-count fields hold the hot spot.
    int hotX = -1, hotY = -1;
    if (head.size() >= 22) {
        const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
        if (qFromLittleEndian<quint16>(bytes + 2) == 2) {
            hotX = qFromLittleEndian<quint16>(bytes + 10);
            hotY = qFromLittleEndian<quint16>(bytes + 12);
        }
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (hotX < 0 || hotX >= image.width() || hotY < 0 || hotY >= image.height())
        return QCursor(pixmap); // centred hot spot
    return QCursor(pixmap, hotX, hotY);
}

} // namespace tavrello
