#pragma once

#include "video/VideoTypes.h"

#include <QByteArray>
#include <QList>

namespace tarno::video {

// The scene-change report: a JSON array of one object per point in the given
// order with the keys "changeIntensity", "description", "frameNumber", "id"
// and "timestamp", two spaces per level, `"key" : value`, numbers and text as
// QJsonDocument writes them, no final newline.
QByteArray sceneChangeReportJson(const QList<SceneChangePoint>& points);

} // namespace tarno::video
