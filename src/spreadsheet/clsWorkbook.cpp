#include "spreadsheet/clsWorkbook.h"

#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/ErrorReport.h"
#include "spreadsheet/ConversionHost.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavrello {

namespace {

const char* const kConvertWorkbook = "in Lunaspar.clsWorkbook.convertWorkbook ";
const char* const kConvertActiveSheet = "in Lunaspar.clsWorkbook.convertActiveSheet ";
const char* const kConvertRange = "in Lunaspar.clsWorkbook.convertRange ";

const QString kArrow = QStringLiteral(" -> ");

} // namespace

clsWorkbook::clsWorkbook(ConversionHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
}

clsWorkbook::~clsWorkbook() = default;

bool clsWorkbook::prepare(ErrorSteps& steps)
{
    // Without a translator no cell can be translated: the operation ends after the
    // report rather than failing again for every text cell.
    m_serviceStopped.clear();
    return steps.run(100, [&] {
        const int index = m_host.DirectionIndex();
        if (index < 0 || index > 255)
            throw Failure("No translation direction is chosen. Choose one under \"Language "
                          "Options\" and start again.");
        auto translator = NewTranslator(quint8(index));
        connect(translator.get(), &clsGoogleTranslator::RequestError, this,
            &clsWorkbook::cGoogleAPI_RequestError);
        connect(translator.get(), &clsGoogleTranslator::RequestProgress, this,
            &clsWorkbook::cGoogleAPI_RequestProgress);
        m_cGoogleAPI = std::move(translator);
    });
}

void clsWorkbook::convertWorkbook(const WorkbookHandle& book)
{
    ErrorSteps steps { QLatin1String(kConvertWorkbook) };
    if (!prepare(steps))
        return;
    convertSheets(steps, book, false);
}

void clsWorkbook::convertActiveSheet(const WorkbookHandle& book)
{
    ErrorSteps steps { QLatin1String(kConvertActiveSheet) };
    if (!prepare(steps))
        return;
    convertSheets(steps, book, true);
}

void clsWorkbook::convertSheets(ErrorSteps& steps, const WorkbookHandle& book, bool activeOnly)
{
    std::vector<WorksheetHandle> sheets;
    if (activeOnly) {
        // A chart sheet fails here; the steps that read its bounds then fail in turn
        // and nothing is visited.
        WorksheetHandle active;
        steps.run(104, [&] { active = book.ActiveSheet(); });
        sheets.push_back(active);
    } else {
        steps.run(104, [&] { sheets = book.Worksheets(); });
    }

    for (const WorksheetHandle& sheet : sheets) {
        int lastRow = 0;
        int lastColumn = 0;
        steps.run(106, [&] {
            const RangeHandle used = sheet.UsedRange();
            lastRow = used.Row() + used.Rows().Count() - 1;
        });
        steps.run(108, [&] {
            const RangeHandle used = sheet.UsedRange();
            lastColumn = used.Column() + used.Columns().Count() - 1;
        });
        if (lastRow < 1 || lastColumn < 1)
            continue; // the bounds could not be read: nothing is visited

        // Only the stored cells, in row order: the empty positions of the rectangle
        // would be passed over anyway, and a used range down to the last row of the
        // sheet would otherwise take hours.
        workbook::CellPositions cells;
        steps.run(110, [&] { cells = sheet.StoredCells(); });

        for (const workbook::CellPosition& at : cells) {
            if (at.row > lastRow || at.column > lastColumn)
                continue;
            RangeHandle cell;
            if (!steps.run(112, [&] { cell = sheet.Cells(at.row, at.column); }))
                continue;
            steps.run(114, [&] { m_host.ProcessEvents(); });

            // Only a text constant is sent; anything else is passed over like an
            // empty cell. A cell that cannot be read is left alone.
            QString text;
            if (!steps.run(116, [&] {
                    if (cell.IsTextConstant())
                        text = cell.Text();
                }))
                continue;
            if (text.isEmpty())
                continue;

            QString oldText;
            steps.run(118, [&] { oldText = text; });
            steps.run(120, [&] { m_cGoogleAPI->SetTranslateSource(oldText); });
            steps.run(122, [&] { WriteTranslation(cell, translateCell()); });
            if (!m_serviceStopped.isEmpty())
                return; // the rest of the workbook is not sent
            QString status;
            steps.run(124, [&] { status = oldText + kArrow + cell.Text(); });
            steps.run(126, [&] { m_host.SetProgressText(status); });
        }
    }
}

void clsWorkbook::WriteTranslation(RangeHandle& cell, const QString& translation)
{
    // The value it replaces, not the displayed text: formulas compare values.
    const QString before = cell.Value();
    cell.SetValue(translation);
    m_translations.Add(before.toStdString(), cell.Value().toStdString());
}

void clsWorkbook::convertRange(const WorkbookHandle& book, const RangeHandle& pRange)
{
    ErrorSteps steps { QLatin1String(kConvertRange) };
    if (!prepare(steps))
        return;
    (void)book; // the range knows its workbook

    std::vector<RangeHandle> areas;
    steps.run(108, [&] {
        const RangeHandle::AreaList list = pRange.Areas();
        const int count = list.Count();
        for (int i = 1; i <= count; ++i)
            areas.push_back(list.Item(i));
    });

    for (const RangeHandle& area : areas) {
        // Each block's stored cells, row by row: a block of whole columns costs only
        // what it holds.
        WorksheetHandle sheet;
        workbook::CellPositions cells;
        if (!steps.run(110, [&] {
                sheet = area.Worksheet();
                cells = area.StoredCells();
            }))
            continue;

        for (const workbook::CellPosition& at : cells) {
            RangeHandle cell;
            QString value;
            if (!steps.run(112, [&] {
                    cell = sheet.Cells(at.row, at.column);
                    if (cell.IsTextConstant())
                        value = cell.Value();
                }))
                continue;
            bool empty = true;
            steps.run(114, [&] { empty = value.isEmpty(); });
            if (empty)
                continue;

            QString oldText;
            steps.run(116, [&] { oldText = value; });
            steps.run(118, [&] { m_cGoogleAPI->SetTranslateSource(oldText); });
            steps.run(120, [&] { WriteTranslation(cell, translateCell()); });
            if (!m_serviceStopped.isEmpty())
                return; // the rest of the workbook is not sent
            QString status;
            steps.run(122, [&] { status = oldText + kArrow + cell.Value(); });
            steps.run(124, [&] { m_host.SetProgressText(status); });
        }
    }
}

QString clsWorkbook::translateCell()
{
    try {
        return m_cGoogleAPI->StartTranslate();
    } catch (const AlreadyReported& e) {
        // A transport failure, already shown by cGoogleAPI_RequestError.
        m_serviceStopped = QString::fromUtf8(e.description());
        throw;
    } catch (const ServiceRefused& e) {
        m_serviceStopped = QString::fromUtf8(e.description());
        throw;
    }
}

void clsWorkbook::cGoogleAPI_RequestError(int lngErrorNumber, const QString& strErrorDescription)
{
    Dialogs::instance().message(QStringLiteral("Error Number: ") + QString::number(lngErrorNumber)
            + QStringLiteral("\r\nDescription: ") + strErrorDescription,
        QString(), MsgButtons::Ok, MsgIcon::Warning);
}

void clsWorkbook::cGoogleAPI_RequestProgress(int lngCurrent, int lngMax, double lngPercent)
{
    (void)lngCurrent;
    (void)lngMax;
    const double whole = std::isfinite(lngPercent) ? std::trunc(lngPercent) : 0.0;
    m_host.SetProgressBar1(int(std::clamp(whole, -1e9, 1e9)));
}

} // namespace tavrello
