#include "translation/BatchTranslator.h"

#include "platform/Failure.h"
#include "platform/http/HttpRequest.h"
#include "translation/Endpoint.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/TranslatorText.h"
#include "translation/clsGoogleTranslator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace tavrello {

namespace {

int g_retryBaseDelay = 1000;
int g_parallelRequests = BatchTranslator::kParallelRequests;
constexpr int kRetries = 3;

// Every translatedText of a success answer, in order, as UTF-8 views of one buffer;
// nothing when the answer is not one.
struct Translations {
    std::string bytes;
    std::vector<std::string_view> texts;
};

std::optional<Translations> TranslationsOf(const QByteArray& body, bool markup)
{
    std::string bytes;
    std::vector<std::size_t> ends;
    if (!translation::TranslatedTextsUtf8Of(body, bytes, ends))
        return std::nullopt;
    Translations read;
    // Markup is read by its caller, which decodes the text between the tags. Only a
    // text with '&' can hold a character reference.
    if (!markup && bytes.find('&') != std::string::npos) {
        std::size_t start = 0;
        for (std::size_t& end : ends) {
            read.bytes.append(
                translation::DecodeCharacterReferences(bytes.substr(start, end - start)));
            start = end;
            end = read.bytes.size();
        }
    } else {
        read.bytes = std::move(bytes);
    }
    read.texts.reserve(ends.size());
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        read.texts.emplace_back(read.bytes.data() + start, end - start);
        start = end;
    }
    return read;
}

} // namespace

struct BatchTranslator::Request {
    Batch batch;
    QByteArray body;
    int attempt = 0;
    std::unique_ptr<http::HttpRequest> http;
    QTimer retryTimer;
};

BatchTranslator::BatchTranslator(quint8 direction, QObject* parent)
    : QObject(parent)
{
    // The same key and languages as the window's translator for this direction.
    const auto model = NewTranslator(direction);
    m_key = model->GoogleAPIKey();
    m_source = LanguageCode(model->TranslateFrom());
    m_target = LanguageCode(model->TranslateTo());
}

BatchTranslator::~BatchTranslator() = default;

void BatchTranslator::SetRetryBaseDelay(int milliseconds) { g_retryBaseDelay = milliseconds; }

void BatchTranslator::SetParallelRequests(int count) { g_parallelRequests = std::max(1, count); }

qint64 BatchTranslator::CharacterCount(const QString& text)
{
    qint64 count = text.size();
    for (QChar c : text) {
        if (c.isLowSurrogate())
            --count;
    }
    return count;
}

namespace {

// Cuts texts into requests as they come, in order: a new request whenever the next
// text would pass `maxTexts` texts or `maxCharacters` characters.
class BatchCutter {
public:
    BatchCutter(int maxTexts, int maxCharacters)
        : m_maxTexts(maxTexts)
        , m_maxCharacters(maxCharacters)
    {
    }
    void Add(qsizetype index, qint64 characters)
    {
        if (m_current.count > 0
            && (m_current.count >= m_maxTexts
                || m_current.characters + characters > m_maxCharacters)) {
            m_batches.push_back(m_current);
            m_current = BatchTranslator::Batch { index, 0, 0 };
        }
        if (m_current.count == 0)
            m_current.first = index;
        ++m_current.count;
        m_current.characters += characters;
    }
    std::vector<BatchTranslator::Batch> Finish()
    {
        if (m_current.count > 0)
            m_batches.push_back(m_current);
        return std::move(m_batches);
    }

private:
    int m_maxTexts;
    int m_maxCharacters;
    BatchTranslator::Batch m_current;
    std::vector<BatchTranslator::Batch> m_batches;
};

} // namespace

std::vector<BatchTranslator::Batch> BatchTranslator::SplitIntoBatches(
    const QStringList& texts, int maxTexts, int maxCharacters)
{
    BatchCutter cutter(maxTexts, maxCharacters);
    for (qsizetype i = 0; i < texts.size(); ++i)
        cutter.Add(i, CharacterCount(texts[i]));
    return cutter.Finish();
}

BatchTranslator::Outcome BatchTranslator::Translate(const QStringList& texts, Format format)
{
    std::vector<std::string> utf8;
    utf8.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        utf8.push_back(text.toStdString());
    Outcome outcome;
    outcome.translations.resize(std::size_t(texts.size()));
    Utf8Outcome translated = TranslateUtf8(std::vector<std::string_view>(utf8.begin(), utf8.end()),
        format, [&outcome](std::size_t i, std::string_view translation) {
            outcome.translations[i]
                = QString::fromUtf8(translation.data(), qsizetype(translation.size()));
        });
    outcome.failures = std::move(translated.failures);
    outcome.stopped = std::move(translated.stopped);
    for (std::size_t i = 0; i < outcome.failures.size(); ++i) {
        if (!outcome.failures[i].isEmpty())
            outcome.translations[i].reset();
        else if (texts[qsizetype(i)].isEmpty())
            outcome.translations[i] = QString();
    }
    return outcome;
}

BatchTranslator::Utf8Outcome BatchTranslator::TranslateUtf8(
    const std::vector<std::string_view>& texts, Format format,
    const std::function<void(std::size_t index, std::string_view translation)>& onTranslation)
{
    if (m_outcome)
        throw Failure("A batch translation is already under way.");
    Utf8Outcome outcome;
    outcome.failures.resize(texts.size());

    // Empty texts translate to themselves and are not sent; nor is a text longer than
    // a cell holds, which fails as it is.
    std::vector<std::string_view> toSend;
    std::vector<std::size_t> positions;
    BatchCutter cutter(kMaxTexts, kMaxCharacters);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view text = texts[i];
        if (text.empty()) {
            onTranslation(i, std::string_view());
            continue;
        }
        const translation::Utf8Length length = translation::Utf8Length::Of(text);
        if (length.utf16 > translation::kMaxCellText) {
            outcome.failures[i] = translation::TooLongDescription(length.utf16);
            continue;
        }
        cutter.Add(qsizetype(toSend.size()), length.codePoints);
        toSend.push_back(text);
        positions.push_back(i);
    }
    const std::vector<Batch> batches = cutter.Finish();
    if (toSend.empty())
        return outcome;
    m_address = QUrl(TranslationEndpoint()).toEncoded(QUrl::StripTrailingSlash)
        + translation::kTranslatePath;

    m_outcome = &outcome;
    m_texts = &toSend;
    m_positions = &positions;
    m_onTranslation = &onTranslation;
    m_markup = format == Format::Html;

    // Every request's keys in the single request's order: key, source, target, the
    // texts, format.
    m_head = "key=" + translation::EncodeQueryText(m_key)
        + "&source=" + translation::EncodeQueryText(m_source)
        + "&target=" + translation::EncodeQueryText(m_target);
    m_tail = format == Format::Html ? "&format=html" : "&format=text";
    m_batches = &batches;
    m_next = 0;
    while (m_next < batches.size() || !m_running.empty()) {
        // Keep the pipe full: a new request as soon as one is done.
        SendMore(0);
        if (m_running.empty())
            break; // stopped: nothing more goes out
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Out of the requests' own notifications now: the finished ones may go.
        m_released.clear();
    }
    const std::size_t next = m_next;
    m_batches = nullptr;
    m_released.clear();
    m_outcome = nullptr;
    m_texts = nullptr;
    m_positions = nullptr;
    m_onTranslation = nullptr;
    if (!outcome.stopped.isEmpty()) {
        const QString notSent
            = QStringLiteral("Not sent, since the translation service failed: ") + outcome.stopped;
        for (std::size_t b = next; b < batches.size(); ++b) {
            for (qsizetype i = batches[b].first; i < batches[b].first + batches[b].count; ++i)
                outcome.failures[positions[std::size_t(i)]] = notSent;
        }
    }
    return outcome;
}

void BatchTranslator::SendMore(int done)
{
    const std::vector<Batch>& batches = *m_batches;
    const std::vector<std::string_view>& toSend = *m_texts;
    while (m_next < batches.size() && int(m_running.size()) - done < g_parallelRequests
        && m_outcome->stopped.isEmpty()) {
        auto r = std::make_unique<Request>();
        r->batch = batches[m_next++];
        qsizetype bytes = m_head.size() + m_tail.size();
        for (qsizetype i = r->batch.first; i < r->batch.first + r->batch.count; ++i)
            bytes += 3 + 3 * qsizetype(toSend[std::size_t(i)].size());
        r->body.reserve(bytes);
        r->body = m_head;
        for (qsizetype i = r->batch.first; i < r->batch.first + r->batch.count; ++i) {
            r->body += "&q=";
            translation::AppendQueryText(r->body, toSend[std::size_t(i)]);
        }
        r->body += m_tail;
        r->retryTimer.setSingleShot(true);
        Request& request = *r;
        connect(&request.retryTimer, &QTimer::timeout, this, [this, &request] { Send(request); });
        m_running.push_back(std::move(r));
        Send(request);
    }
}

void BatchTranslator::Send(Request& r)
{
    // A retry: the previous request object's notifications are over.
    r.http.reset();
    auto http = std::make_unique<http::HttpRequest>();
    connect(http.get(), &http::HttpRequest::ResponseFinished, this, [this, &r] { OnFinished(r); });
    connect(http.get(), &http::HttpRequest::Error, this,
        [this, &r](int, const QString& description) { OnFailed(r, description); });
    http->Open("POST", m_address);
    for (const auto& header : translation::kRequestHeaders)
        http->SetRequestHeader(header[0], header[1]);
    http->SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    http->SetRequestHeader("X-HTTP-Method-Override", "GET");
    r.http = std::move(http);
    ++m_requestsSent;
    r.http->Send(r.body);
}

void BatchTranslator::OnFinished(Request& r)
{
    const int status = r.http->Status();
    const QByteArray& body = r.http->ResponseBody();
    // An answer of the service that is neither busy nor a refusal: whatever it holds, this
    // request is done and nothing stops. The next request goes out before this one is
    // read, so that the service does not wait for the reading.
    if (status == 200)
        SendMore(1);
    if (r.attempt < kRetries && translation::IsBusyAnswer(status, body)) {
        r.retryTimer.start(g_retryBaseDelay << r.attempt);
        ++r.attempt;
        return;
    }
    const std::optional<Translations> translations = TranslationsOf(body, m_markup);
    QString failure;
    if (!translations) {
        failure = translation::NoTranslationDescription(status, body, m_key);
    } else if (qsizetype(translations->texts.size()) != r.batch.count) {
        failure = QStringLiteral(
            "The translation service sent %1 translations for %2 texts. Try again later.")
                      .arg(translations->texts.size())
                      .arg(r.batch.count);
    }
    if (failure.isEmpty()) {
        m_charactersSent += r.batch.characters;
        const std::span<const std::string_view> sent(
            m_texts->data() + r.batch.first, std::size_t(r.batch.count));
        if (onAnswered)
            onAnswered(sent, translations->texts);
        for (qsizetype i = 0; i < r.batch.count; ++i)
            (*m_onTranslation)((*m_positions)[std::size_t(r.batch.first + i)],
                translations->texts[std::size_t(i)]);
    } else {
        for (qsizetype i = r.batch.first; i < r.batch.first + r.batch.count; ++i)
            m_outcome->failures[(*m_positions)[std::size_t(i)]] = failure;
        if (!translations && translation::IsRefusal(status, body) && m_outcome->stopped.isEmpty())
            m_outcome->stopped = failure;
    }
    Complete(r);
}

void BatchTranslator::OnFailed(Request& r, const QString& description)
{
    QString text = CutKey(description);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    const QString failure = QStringLiteral("The translation service could not be reached: ") + text
        + QStringLiteral(" Check the internet connection and try again.");
    for (qsizetype i = r.batch.first; i < r.batch.first + r.batch.count; ++i)
        m_outcome->failures[(*m_positions)[std::size_t(i)]] = failure;
    if (m_outcome->stopped.isEmpty())
        m_outcome->stopped = failure;
    Complete(r);
}

void BatchTranslator::Complete(Request& r)
{
    const qsizetype texts = r.batch.count;
    const auto it = std::find_if(m_running.begin(), m_running.end(),
        [&r](const std::unique_ptr<Request>& p) { return p.get() == &r; });
    if (it != m_running.end()) {
        // We are inside the request object's own notification: it is deleted after the
        // wait; the rest of the request goes now (nothing below touches it).
        m_released.push_back(std::move((*it)->http));
        m_running.erase(it);
    }
    if (onBatchDone)
        onBatchDone(texts);
}

QString BatchTranslator::CutKey(QString text) const
{
    return translation::RemoveKey(std::move(text), m_key);
}

} // namespace tavrello
