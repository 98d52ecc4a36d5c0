#pragma once

#include "video/VideoTypes.h"

#include <QList>

namespace tarno::video {

// One point per visual change and per topic change, with confidence 0.9 when
// both kinds are near (visual < 1 s, topic < 2 s), else 0.7; sorted by time.
QList<AISceneChangePoint> fuseVisualAndAudioChanges(const QList<VisualChange>& visual,
                                                    const QList<AudioSegment>& audio);

} // namespace tarno::video
