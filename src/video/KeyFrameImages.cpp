/*
 * Serves small images of a video's frames from a least-recently-used cache and fetches those it
 * does not hold. A miss queues the time, a few grabs run at once, each grabbed frame is shrunk in
 * a media job, and the signal tells the screen to ask again. Times are held as whole 600ths of a
 * second, and a generation number ties each answer to the video it was asked for.
 */
#include "video/KeyFrameImages.h"

#include "video/FrameGrabbing.h"
#include "video/MediaJob.h"

#include <cmath>

namespace tarno::video {

namespace {

// Decodes at once beside the analysis, which has the other media threads.
constexpr int kRunning = 2;
// Asks beyond these (a strip scrolled past quickly) are forgotten.
constexpr qsizetype kAskedKept = 24;

// An integer key lets nearly equal doubles meet in one entry: 2.5 s becomes 1500, and dividing by
// 600 gives the time back.
qint64 keyOf(double seconds)
{
    return std::llround(roundedToMediaTime(seconds) * 600);
}

} // namespace

KeyFrameImages::KeyFrameImages(Grab grab, QObject* parent) : QObject(parent), m_grab(std::move(grab)) {}

void KeyFrameImages::setVideo(const std::optional<QUrl>& video)
{
    if (video == m_video)
        return;
    m_video = video;
    // Grabs already under way are not cancelled. Their callbacks compare this number and drop out,
    // which is why the running list can be emptied here and both slots used at once.
    ++m_generation;
    m_images.clear();
    m_used.clear();
    m_asked.clear();
    m_failed.clear();
    m_running.clear();
}

std::optional<QImage> KeyFrameImages::image(double seconds)
{
    const qint64 key = keyOf(seconds);
    if (const auto found = m_images.constFind(key); found != m_images.cend()) {
        m_used.removeOne(key);
        m_used.append(key);
        return *found;
    }
    // A time in work needs no second ask, and a failed one stays refused until the video changes.
    if (!m_video || !m_grab || m_failed.contains(key) || m_running.contains(key))
        return std::nullopt;
    m_asked.removeOne(key);
    m_asked.append(key);
    if (m_asked.size() > kAskedKept)
        m_asked.remove(0, m_asked.size() - kAskedKept);
    startNext();
    return std::nullopt;
}

void KeyFrameImages::startNext()
{
    while (m_running.size() < kRunning && !m_asked.isEmpty()) {
        const qint64 key = m_asked.takeLast();
        m_running.append(key);
        const quint64 generation = m_generation;
        m_grab(*m_video, static_cast<double>(key) / 600.0, this,
               [this, key, generation](Result<QImage> frame) {
                   // This comes before any list is touched: the same key may by now be running for
                   // the new video.
                   if (generation != m_generation)
                       return;
                   if (!frame) {
                       m_running.removeOne(key);
                       m_failed.append(key);
                       return startNext();
                   }
                   // Fitted on the media threads: a full-size frame is large.
                   runMediaJob<QImage>(
                       this,
                       [full = std::move(frame).value()](const JobLifetime&) -> Result<QImage> {
                           return full.scaled(imageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                       },
                       [this, key, generation](Result<QImage> fitted) {
                           if (generation != m_generation)
                               return;
                           m_running.removeOne(key);
                           m_images.insert(key, fitted.value());
                           // Removing the key first keeps it in the list once, so that one
                           // eviction below stands for one image.
                           m_used.removeOne(key);
                           m_used.append(key);
                           while (m_used.size() > capacity)
                               m_images.remove(m_used.takeFirst());
                           // The slot is already free and the image stored, so a directly
                           // connected receiver can call image() from here and have its new ask
                           // considered first.
                           Q_EMIT imageReady(static_cast<double>(key) / 600.0);
                           startNext();
                       });
               });
    }
}

} // namespace tarno::video
