#pragma once

// The fixture's virtual microphone: whatever is played into its MicFeed sink
// comes out of the default source (VirtualMic).
#include "platform/AppPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace tarno::test {

inline QString feedSink()
{
    const QString sink = qEnvironmentVariable("TARNO_TEST_MIC_FEED_SINK");
    return sink.isEmpty() ? QStringLiteral("MicFeed") : sink;
}

// The generated test speech model and its vocabulary where the recogniser
// looks for the installed model.
inline void installGeneratedSpeechModel(const QString& fixturesDir)
{
    const QString models =
        platform::AppPaths::applicationSupport() + QStringLiteral("/tarno/Models/sensevoice-small");
    QDir().mkpath(models);
    for (const QString& file :
         {QStringLiteral("models/model.onnx"), QStringLiteral("tokens.json"), QStringLiteral("am.mvn")})
        QFile::copy(fixturesDir + u'/' + file, models + u'/' + QFileInfo(file).fileName());
}

inline bool runToEnd(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Plays a sound file into the virtual microphone (or another sink) at real
// pace: sox turns it into 48 kHz stereo 16-bit, pacat plays it.
class Feeder
{
public:
    explicit Feeder(const QString& file, const QString& sink = feedSink())
    {
        m_sox.setStandardOutputProcess(&m_pacat);
        m_sox.setStandardErrorFile(QProcess::nullDevice());
        m_pacat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pacat.start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--raw"),
                       QStringLiteral("--device=") + sink, QStringLiteral("--rate=48000"),
                       QStringLiteral("--channels=2"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--latency-msec=20")});
        m_sox.start(QStringLiteral("sox"),
                    {file, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                     QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-e"),
                     QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"),
                     QStringLiteral("-")});
    }
    ~Feeder()
    {
        for (QProcess* p : {&m_sox, &m_pacat}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    bool done() const { return m_pacat.state() == QProcess::NotRunning; }
    bool waitDone(int ms)
    {
        return QTest::qWaitFor([this] { return m_pacat.state() == QProcess::NotRunning; }, ms) &&
               m_pacat.exitCode() == 0;
    }

private:
    QProcess m_sox;
    QProcess m_pacat;
};

// Reads the default source in short takes until one holds nothing but
// digital silence; false if none did within ms.
inline bool waitForSilentMicrophone(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QProcess parec;
        parec.start(QStringLiteral("parec"), {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                              QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                                              QStringLiteral("--latency-msec=20")});
        if (!parec.waitForStarted(3000))
            return false;
        QByteArray take;
        // A quarter of a second of sound, read as it comes.
        const qsizetype wanted = 48000 * 4 / 4;
        QElapsedTimer takeClock;
        takeClock.start();
        while (take.size() < wanted && takeClock.elapsed() < 3000) {
            parec.waitForReadyRead(100);
            take.append(parec.readAllStandardOutput());
        }
        parec.kill();
        parec.waitForFinished(2000);
        const auto* samples = reinterpret_cast<const qint16*>(take.constData());
        const qsizetype count = take.size() / 2;
        bool silent = count * 2 >= wanted;
        for (qsizetype i = 0; silent && i < count; ++i)
            silent = samples[i] == 0;
        if (silent)
            return true;
        QTest::qWait(100);
    }
    return false;
}

} // namespace tarno::test
