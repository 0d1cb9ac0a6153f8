#pragma once
// The resolve stage: finds a translation for every text the filter let through,
// first in the run's table (texts met earlier in the run), then from the service in
// batches. What the service answers goes into the table; what it refuses is marked
// Failed with the reason.
#include "job/TextSource.h"
#include "job/TranslationTable.h"

#include <QStringList>
#include <functional>

namespace tavrello {
class BatchTranslator;
}

namespace tavrello::job {

class Resolver {
public:
    // Neither is owned; both outlive the resolver.
    Resolver(TranslationTable& table, BatchTranslator& service);

    // The Pending texts of `texts` that the table does not know yet: what the service
    // would be asked for.
    QStringList Unknown(const TextList& texts, const Resolutions& resolutions) const;

    // Resolves every Pending text. `onProgress` gets the places resolved so far (the
    // places of texts known before count at once; the others as their batches come
    // back). Returns, when the service stopped answering, what happened (the texts
    // not sent are then Failed too); else an empty text.
    QString Resolve(const TextList& texts, Resolutions& resolutions,
        const std::function<void(qint64 placesDone)>& onProgress);

private:
    TranslationTable& m_table;
    BatchTranslator& m_service;
};

} // namespace tavrello::job
