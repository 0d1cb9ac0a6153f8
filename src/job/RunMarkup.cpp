/*
 * Converts formatted runs to the span-tagged HTML sent to the service, and parses the answer back
 * into runs. RunsToMarkup numbers each span by the run's position. RunsFromMarkup scans the tags
 * with a regular expression and keeps a stack of the runs whose spans are open. It passes the text
 * between tags to one lambda, which adds it to the current run's piece, appends it to the previous
 * piece, or holds it as pending until the first span appears.
 */
#include "job/RunMarkup.h"

#include "translation/TranslatorText.h"

#include <QRegularExpression>

namespace tavrello::job {

QString RunsToMarkup(const std::vector<workbook::TextRun>& runs)
{
    QString out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        QString text = QString::fromStdString(runs[i].text).toHtmlEscaped();
        text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        out += QStringLiteral("<span id=\"%1\">").arg(i) + text + QLatin1String("</span>");
    }
    return out;
}

std::vector<workbook::TextRun> RunsFromMarkup(const QString& markup, int runCount)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)\\s*([A-Za-z]+)([^>]*)>"));
    static const QRegularExpression idOf(QStringLiteral("id\\s*=\\s*[\"']?(\\d+)"));
    std::vector<workbook::TextRun> pieces;
    std::vector<int> open; // the runs of the spans open at this point
    QString pending; // text met before any run
    const auto add = [&](const QString& raw) {
        if (raw.isEmpty())
            return;
        const std::string text = translation::DecodeCharacterReferences(raw).toStdString();
        if (!open.empty()) {
            int run = open.back();
            // Consecutive text of the same run is merged into one piece; text that follows a
            // closing tag and falls back to an outer run starts a new piece for that run.
            if (!pieces.empty() && pieces.back().source == run)
                pieces.back().text += text;
            else
                pieces.push_back({ text, run });
        } else if (!pieces.empty()) {
            pieces.back().text += text; // joins the run before it
        } else {
            pending += raw;
        }
    };
    qsizetype at = 0;
    bool tagged = false;
    for (auto it = tag.globalMatch(markup); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        add(markup.mid(at, m.capturedStart() - at));
        at = m.capturedEnd();
        const QString name = m.captured(2).toLower();
        if (name == QLatin1String("br")) {
            add(QStringLiteral("\n"));
            continue;
        }
        if (name != QLatin1String("span"))
            continue;
        if (!m.captured(1).isEmpty()) {
            if (!open.empty())
                open.pop_back();
            continue;
        }
        const QRegularExpressionMatch id = idOf.match(m.captured(3));
        // A span without a number, or with one outside 0..runCount-1, goes to the last run: with
        // runCount 3, id 7 becomes 2.
        int run = id.hasMatch() ? id.captured(1).toInt() : runCount - 1;
        if (run < 0 || run >= runCount)
            run = runCount - 1;
        open.push_back(run);
        tagged = true;
        if (!pending.isEmpty()) {
            // Text before the first run takes that run's formatting.
            const QString before = pending;
            pending.clear();
            add(before);
        }
    }
    add(markup.mid(at));
    if (!pending.isEmpty())
        pieces.push_back({ translation::DecodeCharacterReferences(pending).toStdString(), 0 });
    // When no span was met, every piece is joined into one run with source 0, so an answer
    // carrying only <b> or <br> tags still yields a single run.
    if (!tagged) {
        std::string all;
        for (const auto& p : pieces)
            all += p.text;
        return { { all, 0 } };
    }
    return pieces;
}

} // namespace tavrello::job
