#pragma once

#include "platform/FileStamp.h"
#include "platform/Result.h"
#include "video/FrameGrabbing.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

namespace tarno::video {

class FrameReader;

// Single frames of a local video through one reader kept open between
// requests, so that requests for one file in ascending time decode forward
// from where the last one stopped instead of opening the file and seeking
// from a keyframe each time. It gives the frames extractFrameAtTime gives.
// The reader is closed once no request has come for a while, when another
// file is asked for, when the file changes on disk and after a failure.
// Requests from several threads take turns to decode; a frame's conversion
// to an image runs after its turn, beside the next request's decoding.
class FrameGrabber final : public std::enable_shared_from_this<FrameGrabber>
{
public:
    static std::shared_ptr<FrameGrabber> create();
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    // As video::extractFrameAtTime, on the media threads.
    void extractFrameAtTime(const QUrl& url, double seconds, QObject* context, ImageCallback done);
    // The frame at t rounded to 1/600 s; a time past the end fails.
    Result<QImage> frameAt(const QString& path, double seconds);

    // Closes the reader unless a request has come since `uses`.
    void closeIfIdle(quint64 uses);
    bool isOpen() const;
    // How many times it has opened a file (tests).
    int openCount() const;

private:
    FrameGrabber();

    mutable std::mutex m_mutex;
    // Shared with a conversion under way, which may outlast the reader's
    // place here (closed, or another file opened).
    std::shared_ptr<FrameReader> m_reader;
    // One conversion at a time: the reader's scaler is its own.
    std::mutex m_convertMutex;
    QString m_path;
    std::optional<platform::FileStamp> m_stamp;
    // Counted under the lock, read without it.
    std::atomic<quint64> m_uses = 0;
    int m_opens = 0;
};

} // namespace tarno::video
