#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <functional>

class QToolButton;

namespace tarno {
class BusyIndicator;
}

namespace tarno::expense {

// One chosen receipt: the picture fitted in 100 by 100, or a placeholder
// with a spinner while (or when) the bytes do not decode, and a delete
// button at the top right.
class ImagePreview final : public QWidget
{
    Q_OBJECT

public:
    ImagePreview(const QByteArray& imageData, std::function<void()> onDelete, QWidget* parent = nullptr);

    bool hasImage() const { return !m_image.isNull(); }
    QToolButton* deleteButton() const { return m_delete; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QByteArray m_data;
    QImage m_image;
    BusyIndicator* m_spinner;
    QToolButton* m_delete;
};

} // namespace tarno::expense
