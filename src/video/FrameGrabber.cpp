#include "video/FrameGrabber.h"

#include "platform/TimeScale.h"
#include "video/FrameReader.h"
#include "video/MediaJob.h"
#include "media/MediaFile.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QTimer>

namespace tarno::video {

namespace {

// How long a reader stays open after its last request.
constexpr int kIdleCloseMs = 2000;

} // namespace

std::shared_ptr<FrameGrabber> FrameGrabber::create()
{
    return std::shared_ptr<FrameGrabber>(new FrameGrabber);
}

FrameGrabber::FrameGrabber() = default;

FrameGrabber::~FrameGrabber() = default;

namespace {

struct FrameRelease
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

} // namespace

Result<QImage> FrameGrabber::frameAt(const QString& path, double seconds)
{
    std::unique_lock lock(m_mutex);
    ++m_uses;
    const std::optional<platform::FileStamp> stamp = platform::FileStamp::of(path);
    if (m_reader && (path != m_path || !stamp || stamp != m_stamp))
        m_reader.reset();
    if (!m_reader) {
        Result<std::unique_ptr<FrameReader>> opened = FrameReader::open(path, FrameReader::Access::scattered);
        ++m_opens;
        if (!opened)
            return opened.error();
        m_reader = std::move(opened).value();
        // Only the frame asked for is shown: frames before it that no other
        // refers to need not be decoded.
        m_reader->setSkipUnneeded(true);
        m_path = path;
        m_stamp = stamp;
    }
    const std::shared_ptr<FrameReader> reader = m_reader;
    const Result<const AVFrame*> frame = reader->frameAt(roundedToMediaTime(seconds));
    // A reader that failed once may be left anywhere: the next request opens
    // the file anew, as a first request does.
    if (!frame) {
        m_reader.reset();
        return frame.error();
    }
    // The decoded picture's buffers are counted references: this one stays
    // whatever the reader decodes next.
    const std::unique_ptr<AVFrame, FrameRelease> picture(av_frame_clone(frame.value()));
    if (!picture) {
        m_reader.reset();
        return mediaError(QStringLiteral(u"无法转换视频帧: "), AVERROR(ENOMEM));
    }
    lock.unlock();

    Result<QImage> image = [&] {
        const std::lock_guard convert(m_convertMutex);
        return reader->image(picture.get());
    }();
    if (!image) {
        lock.lock();
        if (m_reader == reader)
            m_reader.reset();
    }
    return image;
}

void FrameGrabber::closeIfIdle(quint64 uses)
{
    std::shared_ptr<FrameReader> closing;
    {
        // A request under way is no idle reader.
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock() || uses != m_uses)
            return;
        closing = std::move(m_reader);
    }
}

bool FrameGrabber::isOpen() const
{
    std::unique_lock lock(m_mutex);
    return m_reader != nullptr;
}

int FrameGrabber::openCount() const
{
    std::unique_lock lock(m_mutex);
    return m_opens;
}

void FrameGrabber::extractFrameAtTime(const QUrl& url, double seconds, QObject* context, ImageCallback done)
{
    const std::weak_ptr<FrameGrabber> weak = weak_from_this();
    grabFrame(
        url, context,
        [weak, context, done = std::move(done)](Result<QImage> image) {
            if (const std::shared_ptr<FrameGrabber> grabber = weak.lock()) {
                // Read without the lock: the GUI thread never waits for a
                // decode under way.
                const quint64 uses = grabber->m_uses.load();
                // Closing runs on the media threads: freeing a decoder waits
                // for its threads.
                const auto close = [weak, uses] {
                    mediaPool().start([weak, uses] {
                        if (const std::shared_ptr<FrameGrabber> g = weak.lock())
                            g->closeIfIdle(uses);
                    });
                };
                if (context)
                    QTimer::singleShot(platform::TimeScale::scaled(kIdleCloseMs), context, close);
                else
                    QTimer::singleShot(platform::TimeScale::scaled(kIdleCloseMs), close);
            }
            if (done)
                done(std::move(image));
        },
        [self = shared_from_this(), seconds](const QString& path) { return self->frameAt(path, seconds); });
}

} // namespace tarno::video
