#pragma once

// The fixture's virtual microphone: whatever is played into its MicFeed sink
// comes out of the default source (VirtualMic).
#include "platform/AppPaths.h"

#include <QDir>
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

// Plays a sound file into the virtual microphone at real pace: sox turns it
// into 48 kHz stereo 16-bit, pacat plays it.
class Feeder
{
public:
    explicit Feeder(const QString& file)
    {
        m_sox.setStandardOutputProcess(&m_pacat);
        m_sox.setStandardErrorFile(QProcess::nullDevice());
        m_pacat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_pacat.start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--raw"),
                       QStringLiteral("--device=") + feedSink(), QStringLiteral("--rate=48000"),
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
    bool waitDone(int ms)
    {
        return QTest::qWaitFor([this] { return m_pacat.state() == QProcess::NotRunning; }, ms) &&
               m_pacat.exitCode() == 0;
    }

private:
    QProcess m_sox;
    QProcess m_pacat;
};

} // namespace tarno::test
