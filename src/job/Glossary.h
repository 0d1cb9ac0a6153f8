#pragma once
// The glossary of --glossary FILE: terms kept out of the machine translation. A CSV
// of source,target pairs (UTF-8, a header line "source,target" optional); an empty
// target keeps the term as written (brand and product names).
//
// Before a text goes out, every term in it (whole words, letter case as written,
// longest first) is replaced by a placeholder the service leaves alone, "⟦1⟧",
// "⟦2⟧", ...; after the answer each placeholder is replaced by the term's target.
// A text that is one term alone is not sent at all.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tavrello::job {

class Glossary {
public:
    struct Entry {
        QString source;
        QString target; // empty: the term stays as written
    };

    // Reads the CSV at `path`. Throws Failure naming the file and the line at fault.
    static Glossary Load(const QString& path);
    // From entries (tests).
    explicit Glossary(std::vector<Entry> entries = {});

    bool IsEmpty() const { return m_entries.empty(); }

    // What goes out instead of `text`, and what each placeholder stands for.
    struct Protected {
        QString text;
        QStringList targets; // placeholder n (from 1) -> targets[n - 1]
    };
    Protected Protect(const QString& text) const;

    // The target of `text` when it is one term alone (blanks around it allowed).
    std::optional<QString> WholeTerm(const QString& text) const;

    // Puts the targets back into a translation of Protect(...).text; nullopt when the
    // service lost or changed a placeholder.
    static std::optional<QString> Restore(const QString& translation, const QStringList& targets);

private:
    std::vector<Entry> m_entries; // longest source first
};

} // namespace tavrello::job
