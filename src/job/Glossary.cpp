/*
 * Reads a glossary CSV into entries ordered longest source first, then uses them to turn the terms
 * of a text into numbered placeholders before translation and to put the targets back afterwards.
 * Load parses records with ReadRecord, skips blank lines and a header, and hands the entries to
 * the constructor, whose sort fixes the order Protect depends on. Protect returns the rewritten
 * text with the targets list that the static Restore must later be given back. WholeTerm checks
 * whether a text is one term alone.
 */
#include "job/Glossary.h"

#include "platform/Failure.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace tavrello::job {

namespace {

// The fields of one CSV record starting at `at` (quotes as RFC 4180: "" inside
// quotes is one "; a quoted field may hold line breaks). Advances `at` past the
// record and counts the lines it spans. nullopt for an unclosed quote.
std::optional<QStringList> ReadRecord(const QString& text, qsizetype& at, int& lines)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    // Set once a field opened with a quote, so a quote after an empty quoted field ("") is kept as
    // a character instead of opening the field again; reset at each comma.
    bool wasQuoted = false;
    while (at < text.size()) {
        const QChar c = text[at++];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote is one literal quote; a single one ends the
                // quoting, and what follows it is appended to the same field.
                if (at < text.size() && text[at] == QLatin1Char('"')) {
                    field += c;
                    ++at;
                } else {
                    quoted = false;
                }
            } else {
                // A line break inside quotes stays in the field but still counts toward the lines
                // the record spans, so Load's later line numbers stay right.
                if (c == QLatin1Char('\n'))
                    ++lines;
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\n')) {
            ++lines;
            break;
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    if (quoted)
        return std::nullopt;
    // The last field is always added, so an empty line yields one empty field, which Load treats
    // as blank.
    fields << field;
    return fields;
}

// Marks count as word characters, so a letter followed by a combining accent does not end a word.
bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c.isMark() || c == u'_'; }

const QString kOpen = QStringLiteral("\u27E6");
const QString kClose = QStringLiteral("\u27E7");

} // namespace

Glossary::Glossary(std::vector<Entry> entries)
    : m_entries(std::move(entries))
{
    // Longest source first, so "New York City" is replaced before "New York" can take part of it;
    // the stable sort keeps file order among terms of equal length.
    std::stable_sort(m_entries.begin(), m_entries.end(),
        [](const Entry& a, const Entry& b) { return a.source.size() > b.source.size(); });
}

Glossary Glossary::Load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("the glossary %1 cannot be read: %2")
                          .arg(path, file.errorString())
                          .toStdString());
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3); // a byte-order mark
    const QString text = QString::fromUtf8(bytes);
    // Invalid bytes decode to replacement characters, so re-encoding differs from the input
    // exactly when the file is not valid UTF-8.
    if (text.toUtf8() != bytes)
        throw Failure(QStringLiteral("the glossary %1 is not UTF-8 text").arg(path).toStdString());
    std::vector<Entry> entries;
    qsizetype at = 0;
    int line = 1;
    while (at < text.size()) {
        // The record's first line, so a fault in a quoted field spanning lines names the line
        // where it starts.
        const int first = line;
        int spanned = 0;
        const std::optional<QStringList> fields = ReadRecord(text, at, spanned);
        line += spanned;
        const auto fault = [&](const QString& what) {
            return Failure(QStringLiteral("the glossary %1, line %2: %3")
                               .arg(path)
                               .arg(first)
                               .arg(what)
                               .toStdString());
        };
        if (!fields)
            throw fault(QStringLiteral("a quote is not closed"));
        if (fields->size() == 1 && fields->first().trimmed().isEmpty())
            continue; // a blank line
        if (fields->size() != 2)
            throw fault(
                QStringLiteral("expected two fields, source,target, not %1").arg(fields->size()));
        const QString source = fields->at(0).trimmed();
        if (first == 1 && source.compare(QLatin1String("source"), Qt::CaseInsensitive) == 0)
            continue; // the header
        if (source.isEmpty())
            throw fault(QStringLiteral("the source term is empty"));
        entries.push_back({ source, fields->at(1).trimmed() });
    }
    return Glossary(std::move(entries));
}

std::optional<QString> Glossary::WholeTerm(const QString& text) const
{
    const QString trimmed = text.trimmed();
    for (const Entry& e : m_entries) {
        // Exact match after trimming the text, letter case included; an empty target gives the
        // source back unchanged.
        if (e.source == trimmed)
            return e.target.isEmpty() ? e.source : e.target;
    }
    return std::nullopt;
}

Glossary::Protected Glossary::Protect(const QString& text) const
{
    Protected out { text, {} };
    if (m_entries.empty())
        return out;
    // Longest terms first, each at whole-word boundaries; a placeholder is never
    // matched again, since it holds no word of any term.
    for (const Entry& e : m_entries) {
        qsizetype from = 0;
        while (true) {
            const qsizetype at = out.text.indexOf(e.source, from);
            if (at < 0)
                break;
            const qsizetype end = at + e.source.size();
            // A boundary is only demanded where the term's own edge is a word character: a term
            // ending in "." may be followed directly by a letter.
            const bool startsWord = at == 0 || !IsWordCharacter(out.text[at - 1])
                || !IsWordCharacter(e.source.front());
            const bool endsWord = end == out.text.size() || !IsWordCharacter(out.text[end])
                || !IsWordCharacter(e.source.back());
            // Thai is written without blanks between words: a Thai term matches anywhere.
            const bool thai = e.source.front().script() == QChar::Script_Thai;
            // Not at word boundaries: search again one character further on.
            if (!thai && !(startsWord && endsWord)) {
                from = at + 1;
                continue;
            }
            out.targets << (e.target.isEmpty() ? e.source : e.target);
            // Numbered by position in targets, from 1, so a term met twice gets two placeholders:
            // "Acme and Acme" with an empty target gives "⟦1⟧ and ⟦2⟧" and targets {Acme, Acme}.
            const QString placeholder = kOpen + QString::number(out.targets.size()) + kClose;
            out.text.replace(at, e.source.size(), placeholder);
            // Searching resumes after the placeholder, so the inserted text is never scanned for
            // this term.
            from = at + placeholder.size();
        }
    }
    return out;
}

std::optional<QString> Glossary::Restore(const QString& translation, const QStringList& targets)
{
    if (targets.isEmpty())
        return translation;
    // Blanks are allowed around the number inside the brackets.
    static const QRegularExpression placeholder(QStringLiteral("\u27E6\\s*(\\d+)\\s*\u27E7"));
    QString out;
    qsizetype at = 0;
    std::vector<bool> seen(std::size_t(targets.size()), false);
    for (auto it = placeholder.globalMatch(translation); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A number too large for int converts to 0 and so fails the range check below.
        const int n = m.captured(1).toInt();
        // A number out of range or seen twice means the placeholders were changed.
        if (n < 1 || n > targets.size() || seen[std::size_t(n - 1)])
            return std::nullopt;
        seen[std::size_t(n - 1)] = true;
        out += translation.mid(at, m.capturedStart() - at) + targets[n - 1];
        at = m.capturedEnd();
    }
    out += translation.mid(at);
    // Every placeholder must appear exactly once, in any order: with two targets, "⟦2⟧ x ⟦1⟧" is
    // accepted but "⟦1⟧ x" is not.
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        return std::nullopt;
    return out;
}

} // namespace tavrello::job
