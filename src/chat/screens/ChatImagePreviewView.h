#pragma once

#include <QDialog>
#include <QImage>

class QToolButton;

namespace tarno::chat {

// The full-size sheet of an inline image: a close button over the image,
// scaled to fit 800 × 600.
class ChatImagePreviewView final : public QDialog
{
    Q_OBJECT
public:
    explicit ChatImagePreviewView(QImage image, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    QToolButton* closeButton() const { return m_close; }

private:
    QImage m_image;
    QToolButton* m_close = nullptr;
};

} // namespace tarno::chat
