#pragma once

#include <QImage>
#include <QWidget>

namespace tarno::video {

// A frame fitted into 200 × 150 with rounded corners, captioned below.
class FrameThumbnail final : public QWidget
{
    Q_OBJECT

public:
    FrameThumbnail(const QImage& image, const QString& title, QWidget* parent = nullptr);
};

} // namespace tarno::video
