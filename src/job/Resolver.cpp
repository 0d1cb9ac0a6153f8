#include "job/Resolver.h"

#include "translation/BatchTranslator.h"

#include <algorithm>

namespace tavrello::job {

Resolver::Resolver(TranslationTable& table, BatchTranslator& service)
    : m_table(table)
    , m_service(service)
{
}

QStringList Resolver::Unknown(const TextList& texts, const Resolutions& resolutions) const
{
    QStringList unknown;
    for (qsizetype i = 0; i < texts.Size(); ++i) {
        if (resolutions[std::size_t(i)].state == Resolution::State::Pending
            && !m_table.Contains(texts.Texts()[i]))
            unknown << texts.Texts()[i];
    }
    return unknown;
}

QString Resolver::Resolve(const TextList& texts, Resolutions& resolutions,
    const std::function<void(qint64 placesDone)>& onProgress)
{
    // The texts this run has not translated yet go to the service.
    QStringList toSend;
    std::vector<qsizetype> sentIndex;
    qint64 placesKnown = 0;
    qint64 placesToSend = 0;
    for (qsizetype i = 0; i < texts.Size(); ++i) {
        const Resolution& r = resolutions[std::size_t(i)];
        if (r.state != Resolution::State::Pending)
            continue;
        if (m_table.Contains(texts.Texts()[i])) {
            placesKnown += texts.PlacesOf(i);
        } else {
            toSend << texts.Texts()[i];
            sentIndex.push_back(i);
            placesToSend += texts.PlacesOf(i);
        }
    }
    if (onProgress)
        onProgress(placesKnown);
    qsizetype textsDone = 0;
    m_service.onBatchDone = [&](qsizetype count) {
        textsDone += count;
        if (onProgress)
            onProgress(
                placesKnown + placesToSend * textsDone / std::max<qsizetype>(1, toSend.size()));
    };
    const BatchTranslator::Outcome translated = m_service.Translate(toSend);
    m_service.onBatchDone = nullptr;
    for (qsizetype i = 0; i < toSend.size(); ++i) {
        const std::size_t at = std::size_t(i);
        if (translated.translations[at]) {
            m_table.Insert(toSend[i], translated.translations[at]->toStdString(), Origin::Service);
        } else {
            Resolution& r = resolutions[std::size_t(sentIndex[at])];
            r.state = Resolution::State::Failed;
            r.reason = translated.failures[at];
        }
    }

    // Entries are looked up once every insertion is done: the table may move them.
    for (qsizetype i = 0; i < texts.Size(); ++i) {
        Resolution& r = resolutions[std::size_t(i)];
        if (r.state != Resolution::State::Pending)
            continue;
        r.translation = m_table.Find(texts.Texts()[i]);
        r.state = Resolution::State::Translated;
    }
    return translated.stopped;
}

} // namespace tavrello::job
