#pragma once
// Translates many texts with few requests: the texts go to the service several at a
// time (several "q" keys in one POST form body, X-HTTP-Method-Override: GET,
// format=text), at most kMaxTexts texts and about kMaxCharacters characters a
// request, which are the service's own limits. Several requests are under way at
// once (kParallelRequests), each on a keep-alive connection of the process's one
// network manager, so the wait for one answer overlaps the others.
//
// Used by the batch program; the window keeps its one request a cell
// (clsGoogleTranslator).
//
// Answers are read as clsGoogleTranslator reads them: JSON, data.translations[i]
// .translatedText for the i-th text of the request, character references decoded.
// Busy answers (429, 5xx, 403 with reason rateLimitExceeded or
// userRateLimitExceeded) are retried up to 3 times, after 1, 2 and 4 times the retry
// delay; the other requests go on meanwhile.
//
// Failures are per request: an answer without translations (a refused key, an error
// of the service, a body that is not the expected JSON) or a transport failure
// makes every text of that request fail with one description, which never holds
// the API key. A transport failure or a refusal (TranslatorText.h: busy or out of
// quota after the retries, a key refused) also stops the call: the requests under
// way finish, no further one is sent, and the texts not sent fail as not sent
// (Outcome::stopped says why). Translate itself throws only for a refused endpoint
// (Endpoint.h).
//
// Waiting: Translate returns when every request has its answer. While it waits,
// pending events run (other handlers may run inside the wait), without spinning.
// Threads: the caller's only.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrello {

namespace http {
class HttpRequest;
}

class BatchTranslator : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxTexts = 128;
    static constexpr int kMaxCharacters = 5000;
    static constexpr int kParallelRequests = 4;

    // The texts of one request: [first, first + count) of the list given to Translate.
    struct Batch {
        qsizetype first = 0;
        qsizetype count = 0;
        qint64 characters = 0;
    };

    // What came back for each text, in the order of the texts given.
    struct Outcome {
        std::vector<std::optional<QString>> translations; // nullopt: this text failed
        std::vector<QString> failures; // why, for each text that failed
        // Set when the service stopped answering: what happened, in the service's own
        // words where it answered. The texts not sent then fail too.
        QString stopped;
    };

    // The key and the languages of `direction` as NewTranslator (ModTranslatorSettings.h)
    // sets them up: 0 English to Thai, anything else Thai to English. The key is
    // CurrentApiKey as it is now.
    explicit BatchTranslator(quint8 direction, QObject* parent = nullptr);
    ~BatchTranslator() override;

    const QString& GoogleAPIKey() const { return m_key; }
    void SetGoogleAPIKey(const QString& key) { m_key = key; }

    // Called after each request that is complete (answered, failed or given up),
    // with the number of texts of that request.
    std::function<void(qsizetype texts)> onBatchDone;
    // Called as each request is answered with its translations: the texts of the
    // request as sent and their translations, UTF-8, in order, valid during the call.
    // For keeping answers as they come.
    std::function<void(
        std::span<const std::string_view> texts, std::span<const std::string_view> translations)>
        onAnswered;

    // How the service reads the texts: plain text, or HTML whose tags it keeps
    // around the translated words (formatted runs). An HTML answer comes back as
    // the service wrote it, character references and all: the caller reads the
    // tags and decodes the text between them.
    enum class Format { Text, Html };

    // Translates `texts`. An empty text is not sent: it translates to itself. A text
    // longer than a cell holds (translation::kMaxCellText) is not sent: it fails.
    Outcome Translate(const QStringList& texts, Format format = Format::Text);

    // The same for texts in valid UTF-8 (as QString::toStdString gives them), each
    // translation handed to `onTranslation` (the text's index, the translation as
    // UTF-8, valid during the call) as its request is answered instead of kept: a run
    // of hundreds of thousands of texts holds no second copy of them.
    struct Utf8Outcome {
        std::vector<QString> failures; // why, for each text that failed; empty for the others
        QString stopped; // as in Outcome
    };
    Utf8Outcome TranslateUtf8(const std::vector<std::string_view>& texts, Format format,
        const std::function<void(std::size_t index, std::string_view translation)>& onTranslation);

    // The requests sent since construction, retries included, and the characters of
    // the texts answered (each text counted once, however often its request was
    // retried; a request that got no translations is not counted).
    int RequestsSent() const { return m_requestsSent; }
    qint64 CharactersSent() const { return m_charactersSent; }

    // The characters of a text as the service counts them: Unicode code points.
    static qint64 CharacterCount(const QString& text);

    // How `texts` are cut into requests: in order, a new request whenever the next
    // text would pass `maxTexts` texts or `maxCharacters` characters. A text longer
    // than `maxCharacters` goes alone.
    static std::vector<Batch> SplitIntoBatches(
        const QStringList& texts, int maxTexts = kMaxTexts, int maxCharacters = kMaxCharacters);

    // The retry delay (1000 ms); tests shorten it.
    static void SetRetryBaseDelay(int milliseconds);
    // How many requests may be under way at once (kParallelRequests).
    static void SetParallelRequests(int count);

private:
    struct Request;

    // Sends the next requests while fewer than the parallel requests are under way,
    // counting `done` of those under way as done already.
    void SendMore(int done);
    void Send(Request& r);
    void OnFinished(Request& r);
    void OnFailed(Request& r, const QString& description);
    void Complete(Request& r);
    QString CutKey(QString text) const;

    QString m_key;
    QString m_source;
    QString m_target;
    int m_requestsSent = 0;
    qint64 m_charactersSent = 0;

    // The state of the Translate under way.
    QByteArray m_address;
    Utf8Outcome* m_outcome = nullptr;
    const std::vector<std::string_view>* m_texts = nullptr; // those sent
    const std::function<void(std::size_t, std::string_view)>* m_onTranslation = nullptr;
    const std::vector<std::size_t>* m_positions = nullptr; // of those sent in the texts given
    const std::vector<Batch>* m_batches = nullptr; // the requests to make
    std::size_t m_next = 0; // the next of them
    QByteArray m_head; // of every request's body: key, source, target
    QByteArray m_tail; // and after the texts: format
    bool m_markup = false; // the texts under way are HTML
    std::vector<std::unique_ptr<Request>> m_running;
    // Request objects done with, deleted once out of their own notifications.
    std::vector<std::unique_ptr<http::HttpRequest>> m_released;
};

} // namespace tavrello
