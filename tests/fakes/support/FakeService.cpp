#include "FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

namespace tavrello::test {

namespace {

constexpr int kWaitMs = 10000;

QByteArray B64(const QString& text) { return text.toUtf8().toBase64(); }
QByteArray Unb64(const QJsonValue& v) { return QByteArray::fromBase64(v.toString().toLatin1()); }

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

QString RecordedRequest::param(const QString& name) const
{
    for (const auto& [n, v] : params) {
        if (n == name)
            return v;
    }
    return {};
}

QStringList RecordedRequest::paramNames() const
{
    QStringList names;
    for (const auto& p : params)
        names << p.first;
    return names;
}

QStringList RecordedRequest::texts() const
{
    QStringList all;
    for (const auto& [n, v] : params) {
        if (n == QLatin1String("q"))
            all << v;
    }
    return all;
}

FakeService::FakeService()
    : m_process(std::make_unique<QProcess>())
{
    const QString program = qEnvironmentVariable("TAVRELLO_FAKE_SERVICE");
    if (program.isEmpty())
        qFatal("FakeService: TAVRELLO_FAKE_SERVICE does not name the fake translation service "
               "program");
    // Replies come on its standard output; its log goes where the test's own goes.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setReadChannel(QProcess::StandardOutput);
    m_process->start(program, { QStringLiteral("--port"), QStringLiteral("0") });
    if (!m_process->waitForStarted(kWaitMs))
        qFatal("FakeService: cannot start %s: %s", qPrintable(program),
            qPrintable(m_process->errorString()));
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(kWaitMs))
            qFatal("FakeService: %s did not report its port", qPrintable(program));
    }
    const QByteArray line = m_process->readLine().trimmed(); // "listening 127.0.0.1 PORT"
    const QList<QByteArray> words = line.split(' ');
    bool ok = false;
    m_port = words.size() == 3 && words[0] == "listening" ? words[2].toUShort(&ok) : 0;
    if (!ok || m_port == 0)
        qFatal("FakeService: unexpected first line \"%s\"", line.constData());
}

FakeService::~FakeService()
{
    // The service ends when its standard input closes.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

qint64 FakeService::processId() const { return m_process->processId(); }

QString FakeService::endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void FakeService::useAsEndpoint() const
{
    qputenv("TAVRELLO_ENDPOINT", endpoint().toUtf8());
    qputenv("TAVRELLO_ONLINE_HOST", "127.0.0.1");
}

QByteArray FakeService::command(const QByteArray& line)
{
    m_process->write(line + '\n');
    m_process->waitForBytesWritten(kWaitMs);
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(kWaitMs))
            qFatal("FakeService: no reply to \"%s\"", line.left(80).constData());
    }
    QByteArray reply = m_process->readLine();
    reply.chop(1);
    if (!reply.startsWith("ok"))
        qFatal("FakeService: \"%s\" failed: %s", line.left(80).constData(), reply.constData());
    return reply.mid(3);
}

void FakeService::addFault(const QString& fault, const QString& forKey, int times)
{
    QByteArray line = "fault " + fault.toUtf8() + " times=" + QByteArray::number(times);
    if (!forKey.isEmpty())
        line += " key=" + B64(forKey);
    command(line);
}

void FakeService::answerWith(int status, const QByteArray& body, const QString& forKey, int times,
    const QByteArray& contentType)
{
    QByteArray line = "answer " + QByteArray::number(status) + ' ' + contentType.toBase64() + ' '
        + body.toBase64() + " times=" + QByteArray::number(times);
    if (!forKey.isEmpty())
        line += " key=" + B64(forKey);
    command(line);
}

void FakeService::clearFaults() { command("clear-faults"); }

QList<RecordedRequest> FakeService::requests()
{
    const QJsonArray all = QJsonDocument::fromJson(command("requests")).array();
    QList<RecordedRequest> out;
    for (const QJsonValue& v : all) {
        const QJsonObject o = v.toObject();
        RecordedRequest r;
        r.method = o.value(QLatin1String("method")).toString();
        r.path = o.value(QLatin1String("path")).toString();
        r.target = Unb64(o.value(QLatin1String("target")));
        r.query = Unb64(o.value(QLatin1String("query")));
        r.body = Unb64(o.value(QLatin1String("body")));
        r.connection = o.value(QLatin1String("connection")).toInt();
        r.key = o.value(QLatin1String("key")).toString();
        for (const QJsonValue& h : o.value(QLatin1String("headers")).toArray())
            r.headers.append({ Unb64(h.toArray().at(0)), Unb64(h.toArray().at(1)) });
        for (const QJsonValue& p : o.value(QLatin1String("params")).toArray())
            r.params.append({ p.toArray().at(0).toString(), p.toArray().at(1).toString() });
        out.append(r);
    }
    return out;
}

int FakeService::connectionCount() { return command("connections").toInt(); }

void FakeService::reset() { command("reset"); }

QString FakeService::expectedTranslation(
    const QString& text, const QString& source, const QString& target)
{
    return QString::fromUtf8(QByteArray::fromBase64(
        command("translate " + B64(text) + ' ' + source.toUtf8() + ' ' + target.toUtf8())));
}

} // namespace tavrello::test
