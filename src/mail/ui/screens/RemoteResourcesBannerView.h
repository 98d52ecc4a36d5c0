#pragma once

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace tarno::mail {

// Above a message whose remote images are held back: why they are missing,
// "显示图片", and whether to remember the choice for the sender.
class RemoteResourcesBannerView final : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteResourcesBannerView(QWidget* parent = nullptr);

    bool rememberChoice() const;
    QPushButton* showImagesButton() const { return m_showImages; }
    QCheckBox* rememberBox() const { return m_remember; }

Q_SIGNALS:
    // "显示图片" with the checkbox's state at the press.
    void showImagesRequested(bool rememberChoice);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_showImages = nullptr;
    QCheckBox* m_remember = nullptr;
};

} // namespace tarno::mail
