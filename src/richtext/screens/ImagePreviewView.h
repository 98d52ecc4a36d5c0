#pragma once

#include "platform/screens/BusyIndicator.h"
#include "richtext/ImageFetch.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace tarno::richtext {

// A Markdown image: fetched each time the view appears, a spinner while it
// loads, the image scaled into at most 400 × 400, or a short text when it
// fails.
class ImagePreviewView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximumSide = 400;

    ImagePreviewView(QString url, QString altText, bool isTransparentBackground, QWidget* parent = nullptr,
                     ImageFetchLimits limits = ImageFetchLimits{});

    const QImage& image() const { return m_image; }
    bool isLoading() const { return m_isLoading; }
    // The text shown when there is no image.
    QString failureText() const;
    // Where the image is drawn at the current width.
    QRect imageRect() const;

Q_SIGNALS:
    void loadingFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startFetch();
    void updateContent();

    QString m_url;
    QString m_altText;
    ImageFetchLimits m_limits;
    QImage m_image;
    bool m_isLoading = true;
    QPointer<ImageFetch> m_fetch;
    QWidget* m_canvas = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QLabel* m_failure = nullptr;
};

} // namespace tarno::richtext
