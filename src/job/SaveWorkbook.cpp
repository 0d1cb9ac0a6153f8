/*
 * Writes a translated workbook either over its original or to a separate target. Targets in a
 * format that platform/convert handles go through SaveAsOtherFormat with the user's origin file;
 * all other targets go through the workbook's own Save or SaveAs.
 */
#include "job/SaveWorkbook.h"

#include "job/Poll.h"
#include "platform/Failure.h"
#include "platform/convert/OtherFormats.h"
#include "platform/files/NativeName.h"
#include "platform/workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavrello::job {

QString SaveWorkbook(
    workbook::Workbook& book, const QString& target, const SaveMode& mode, const QString& origin)
{
    // A stop that came while the texts were written back comes before the save.
    Poll();
    if (mode.inPlace) {
        if (!book.IsModified())
            return {}; // nothing changed: the original is left as it is
        if (convert::IsOtherFormat(target))
            return convert::SaveAsOtherFormat(
                book, origin, target, [](const std::string&, const std::string&) { return false; });
        book.Save();
        return target;
    }
    // Only a separate target gets its folders made; the in-place branch has already returned
    // before this point.
    const QFileInfo info(target);
    if (!files::MakeFolders(info.absolutePath()))
        throw Failure(QStringLiteral(
            "The folder %1 cannot be made. Check that the output folder may be written.")
                          .arg(info.absolutePath())
                          .toStdString());
    // The same answer, taken from mode.replace, is passed through the callback to both save paths,
    // so converted and native targets follow one replace rule.
    const bool replace = mode.replace;
    if (convert::IsOtherFormat(target))
        return convert::SaveAsOtherFormat(book, origin, target,
            [replace](const std::string&, const std::string&) { return replace; });
    book.SaveAs(files::NameToBytes(target).toStdString(),
        [replace](const std::string&, const std::string&) { return replace; });
    return target;
}

} // namespace tavrello::job
