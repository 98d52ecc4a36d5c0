#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarno::video::test {

// Small media files made at test time with the ffmpeg CLI.
class MediaFixtures final
{
public:
    MediaFixtures() { m_dir.setAutoRemove(true); }

    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Runs ffmpeg with args (inputs and options) writing `name`; empty on
    // failure, with the reason in the test log.
    QString make(const QString& name, const QStringList& args) const
    {
        const QString out = path(name);
        if (QFile::exists(out))
            return out;
        QProcess ffmpeg;
        QStringList all{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                        QStringLiteral("error"), QStringLiteral("-y")};
        all << args << out;
        ffmpeg.start(QStringLiteral("ffmpeg"), all);
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
            ffmpeg.exitCode() != 0) {
            ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": "
                          << ffmpeg.readAllStandardError().toStdString();
            return {};
        }
        return out;
    }

    // A lavfi source as an input.
    static QStringList lavfi(const QString& graph)
    {
        return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), graph};
    }

    // 10 s at 30 fps, 320×240: dark gray until frame 90, light gray until
    // frame 195, then black.
    QString cuts() const
    {
        QStringList args;
        args << lavfi(QStringLiteral("color=c=0x404040:s=320x240:r=30:d=3"))
             << lavfi(QStringLiteral("color=c=0xd0d0d0:s=320x240:r=30:d=3.5"))
             << lavfi(QStringLiteral("color=c=0x000000:s=320x240:r=30:d=3.5"))
             << QStringLiteral("-filter_complex") << QStringLiteral("[0:v][1:v][2:v]concat=n=3:v=1:a=0")
             << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g")
             << QStringLiteral("60") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        return make(QStringLiteral("cuts.mp4"), args);
    }

    // A moving test picture at the given rate with a sine tone.
    QString clip(const QString& name, const QString& rate, double seconds, const QString& size = QStringLiteral("320x240")) const
    {
        QStringList args;
        args << lavfi(QStringLiteral("testsrc2=s=%1:r=%2:d=%3").arg(size, rate).arg(seconds))
             << lavfi(QStringLiteral("sine=f=440:r=44100:d=%1").arg(seconds)) << QStringLiteral("-c:v")
             << QStringLiteral("libx264") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-shortest");
        return make(name, args);
    }

    QString silent(const QString& name, double seconds) const
    {
        QStringList args;
        args << lavfi(QStringLiteral("testsrc2=s=160x120:r=30:d=%1").arg(seconds)) << QStringLiteral("-c:v")
             << QStringLiteral("libx264") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        return make(name, args);
    }

    // 6 s, 320×240, 30 fps: black, white from 2 s, black from 4 s, with a
    // 440 Hz tone when sound is on.
    QString flashes(const QString& name, bool sound) const
    {
        QStringList args;
        args << lavfi(QStringLiteral("color=c=black:s=320x240:r=30:d=2"))
             << lavfi(QStringLiteral("color=c=white:s=320x240:r=30:d=2"))
             << lavfi(QStringLiteral("color=c=black:s=320x240:r=30:d=2"));
        if (sound)
            args << lavfi(QStringLiteral("sine=f=440:r=44100:d=6"));
        args << QStringLiteral("-filter_complex") << QStringLiteral("[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]")
             << QStringLiteral("-map") << QStringLiteral("[v]");
        if (sound)
            args << QStringLiteral("-map") << QStringLiteral("3:a") << QStringLiteral("-c:a") << QStringLiteral("aac")
                 << QStringLiteral("-ac") << QStringLiteral("1");
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p");
        return make(name, args);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace tarno::video::test
