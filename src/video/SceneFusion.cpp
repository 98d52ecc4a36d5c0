/*
 * Gathers the distinct times of visual and topic changes in one sorted set, then builds a point
 * for each time by scanning both input lists again. The scans settle the description, topic,
 * confidence and thumbnail separately, each with its own rule of nearness.
 */
#include "video/SceneFusion.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarno::video {

QList<AISceneChangePoint> fuseVisualAndAudioChanges(const QList<VisualChange>& visual,
                                                    const QList<AudioSegment>& audio)
{
    // The set gives the points their time order and drops only exactly equal times: 5.0 and 5.1
    // stay two points.
    std::set<double> times;
    for (const VisualChange& v : visual)
        times.insert(v.timestamp);
    for (const AudioSegment& s : audio) {
        if (s.semanticChange)
            times.insert(s.startTime);
    }
    QList<AISceneChangePoint> points;
    for (const double t : times) {
        std::optional<QString> description;
        // Means nothing until a description is set. The strict comparison below lets the earlier
        // entry win a tie, and no limit applies to the distance.
        double nearest = 0;
        for (const VisualChange& v : visual) {
            const double distance = std::fabs(v.timestamp - t);
            if (!description || distance < nearest) {
                description = v.description;
                nearest = distance;
            }
        }
        std::optional<QString> topic;
        // Both ends of a segment count, and the first match in list order wins.
        for (const AudioSegment& s : audio) {
            if (s.startTime <= t && t <= s.endTime) {
                topic = s.topic;
                break;
            }
        }
        const auto nearVisual = std::find_if(visual.cbegin(), visual.cend(), [t](const VisualChange& v) {
            return std::fabs(v.timestamp - t) < 1.0;
        });
        const bool nearTopic = std::any_of(audio.cbegin(), audio.cend(), [t](const AudioSegment& s) {
            return s.semanticChange && std::fabs(s.startTime - t) < 2.0;
        });
        AISceneChangePoint point;
        point.timestamp = t;
        // Counted at a fixed 30 frames per second and cut to a whole number: 2.52 s gives 75.
        point.frameNumber = static_cast<qint64>(t * 30);
        // With a visual change at 10 s and a topic change at 11.5 s, the point at 10 gets 0.9
        // (distances 0 and 1.5), but the one at 11.5 gets 0.7, as its visual change is 1.5 s away.
        point.confidence = nearVisual != visual.cend() && nearTopic ? 0.9 : 0.7;
        point.visualDescription = description;
        point.audioTopic = topic;
        if (description) {
            point.semanticDescription = QStringLiteral(u"画面变化: ") + *description;
            if (topic)
                point.semanticDescription += QStringLiteral(u" | 话题: ") + *topic;
        } else if (topic) {
            point.semanticDescription = QStringLiteral(u"话题变化: ") + *topic;
        } else {
            point.semanticDescription = QStringLiteral(u"检测到场景变化");
        }
        if (nearVisual != visual.cend())
            point.thumbnailImage = nearVisual->image;
        points.append(std::move(point));
    }
    return points;
}

} // namespace tarno::video
