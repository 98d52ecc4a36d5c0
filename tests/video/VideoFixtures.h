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

    // `seconds` long (a multiple of 12), 64×48 at 10 fps: a hard cut every
    // 3 s between four grays, a short clip looped by copying, so that a long
    // video is made in a moment.
    QString scenes(const QString& name, int seconds) const
    {
        QStringList args;
        for (const char* gray : {"0x202020", "0xa0a0a0", "0x505050", "0xe0e0e0"})
            args << lavfi(QStringLiteral("color=c=%1:s=64x48:r=10:d=3").arg(QLatin1String(gray)));
        args << QStringLiteral("-filter_complex") << QStringLiteral("[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0")
             << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g") << QStringLiteral("30")
             << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
        const QString cycle = make(QStringLiteral("cycle-") + name, args);
        if (cycle.isEmpty())
            return {};
        return make(name, {QStringLiteral("-stream_loop"), QString::number(seconds / 12 - 1), QStringLiteral("-i"),
                           cycle, QStringLiteral("-c"), QStringLiteral("copy")});
    }

    // A phone video held upright: 120×200 as shown, a white band across its
    // top quarter, stored turned to 200×120 with a display matrix.
    QString rotated() const
    {
        const QString stored =
            make(QStringLiteral("stored-sideways.mp4"),
                 QStringList() << lavfi(QStringLiteral(
                                      "color=c=black:s=120x200:r=10:d=10,drawbox=x=0:y=0:w=120:h=50:color=white:t=fill"))
                               << QStringLiteral("-vf") << QStringLiteral("transpose=1") << QStringLiteral("-c:v")
                               << QStringLiteral("libx264") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p"));
        if (stored.isEmpty())
            return {};
        // The tag is turned into the matrix only when the stream is copied.
        return make(QStringLiteral("rotated.mp4"), {QStringLiteral("-i"), stored, QStringLiteral("-c"),
                                                    QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                                                    QStringLiteral("rotate=90")});
    }

    // 6 s of VP9 with Opus in WebM.
    QString webm() const
    {
        return make(QStringLiteral("clip.webm"),
                    QStringList() << lavfi(QStringLiteral("testsrc2=s=160x120:r=15:d=6"))
                                  << lavfi(QStringLiteral("sine=f=440:r=48000:d=6")) << QStringLiteral("-c:v")
                                  << QStringLiteral("libvpx-vp9") << QStringLiteral("-deadline")
                                  << QStringLiteral("realtime") << QStringLiteral("-c:a") << QStringLiteral("libopus")
                                  << QStringLiteral("-shortest"));
    }

    // Files that are no video: an empty one, text named .mp4, and an MP4 cut
    // off before its index (a download stopped midway).
    struct BadFiles
    {
        QString empty;
        QString text;
        QString cutOff;
    };
    BadFiles badFiles() const
    {
        BadFiles bad{path(QStringLiteral("empty.mp4")), path(QStringLiteral("notes.mp4")),
                     path(QStringLiteral("cut-off.mp4"))};
        QFile(bad.empty).open(QIODevice::WriteOnly);
        QFile text(bad.text);
        if (text.open(QIODevice::WriteOnly))
            text.write("Shopping list\nmilk\neggs\n");
        // Written as a download would, index last; the first half survives.
        const QString whole = make(QStringLiteral("whole.mp4"),
                                   QStringList() << lavfi(QStringLiteral("testsrc2=s=64x48:r=10:d=2"))
                                                 << QStringLiteral("-c:v") << QStringLiteral("libx264")
                                                 << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p"));
        QFile full(whole);
        QFile cut(bad.cutOff);
        if (full.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly))
            cut.write(full.read(full.size() / 2));
        return bad;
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
