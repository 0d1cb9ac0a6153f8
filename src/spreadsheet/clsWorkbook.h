#pragma once
// clsWorkbook: translates the text cells of one open workbook (every worksheet, the
// active sheet, or a range the user marked), cell by cell through its own translator,
// writing each translation back into its cell and showing "old -> new" as the status
// line of whoever runs it.
//
// Who uses it: the conversion run makes one for each file, calls one of the three
// conversion operations and lets it go; the batch program does the same with a host
// of its own. The class reaches its runner only through ConversionHost (the direction,
// the progress bar and its text, letting events run), so it needs no window.
//
// Ownership: it owns its translator cGoogleAPI, made afresh at the start of every
// operation for the direction chosen at that moment. It holds no workbook between
// operations; the handles passed in stay the caller's.
//
// What is translated: only cells holding a text constant (a shared, inline or rich
// string that no formula computes). Numbers, dates, booleans, error values and
// formula cells are passed over like empty ones. The sheet walk visits the stored
// cells of each sheet only, rows from the top and columns from the left, and lets
// events run before every cell it visits.
//
// Every translation written is remembered with the value it replaced (Translations()).
//
// Failures: every step runs under the error report (location
// "in Lunaspar.clsWorkbook.<operation> " and the step's line); a failing step is
// reported and the operation goes on with the next step, so nothing reaches the
// caller. A transport failure reaches the user once, through cGoogleAPI_RequestError's
// warning box; a refusal of the service still refused after the retries (busy, quota,
// key) once, through the error report of its step. After either the walk ends: the
// rest of the workbook is not sent, and ServiceStopped() says why, so that the caller
// does not save a half-translated workbook.
//
// Threads: the caller's (the window's) thread only.
#include "platform/workbook/Translations.h"
#include "spreadsheet/SpreadsheetApp.h"

#include <QObject>
#include <QString>
#include <memory>

namespace tavrello {

class ConversionHost;
class ErrorSteps;
class clsGoogleTranslator;

class clsWorkbook : public QObject {
    Q_OBJECT
public:
    // `host` must outlive this object.
    explicit clsWorkbook(ConversionHost& host, QObject* parent = nullptr);
    ~clsWorkbook() override;

    // Translates every worksheet of `book`, in tab order (chart sheets are not
    // worksheets and are left alone).
    void convertWorkbook(const WorkbookHandle& book);
    // Translates the active sheet of `book`; a chart sheet as the active sheet is
    // reported and nothing is translated.
    void convertActiveSheet(const WorkbookHandle& book);
    // Translates the cells of `pRange`, block by block in the order of its Areas,
    // each block row by row.
    void convertRange(const WorkbookHandle& book, const RangeHandle& pRange);

    // The translator of the operation under way (or of the last one); none before the
    // first operation.
    clsGoogleTranslator* cGoogleAPI() const { return m_cGoogleAPI.get(); }

    // Why the last operation ended early because the service stopped answering (the
    // failure's description, without the API key); empty when it did not.
    const QString& ServiceStopped() const { return m_serviceStopped; }

    // Every text this object wrote into a cell, with what it replaced, over all its
    // operations: the run brings the workbook's formulas, pivot caches and chart
    // caches in line with them before it saves (Workbook::FollowTranslations).
    const workbook::TranslationTable& Translations() const { return m_translations; }

public slots:
    // The translator's transport failure: a warning box under the application title,
    // "Error Number: " n CR LF "Description: " text.
    void cGoogleAPI_RequestError(int lngErrorNumber, const QString& strErrorDescription);
    // The translator's progress during one request: the percentage, cut toward zero,
    // goes to the progress bar.
    void cGoogleAPI_RequestProgress(int lngCurrent, int lngMax, double lngPercent);

private:
    // Line 100 of every operation: a new translator for the direction chosen now.
    bool prepare(ErrorSteps& steps);
    void convertSheets(ErrorSteps& steps, const WorkbookHandle& book, bool activeOnly);
    // The translation of the source set on the translator; notes a stop of the service.
    QString translateCell();

    ConversionHost& m_host;
    std::unique_ptr<clsGoogleTranslator> m_cGoogleAPI;
    QString m_serviceStopped;
    // Writes a translation into a text cell and remembers it.
    void WriteTranslation(RangeHandle& cell, const QString& translation);
    workbook::TranslationTable m_translations;
};

} // namespace tavrello
