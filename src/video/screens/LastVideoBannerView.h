#pragma once

#include <QUrl>
#include <QWidget>

namespace tarno::video {

// The notice offering to reopen the last video; either button hides it.
class LastVideoBannerView final : public QWidget
{
    Q_OBJECT

public:
    explicit LastVideoBannerView(const QUrl& lastVideoURL, QWidget* parent = nullptr);

    const QUrl& lastVideoURL() const { return m_url; }

Q_SIGNALS:
    void openRequested();
    void dismissed();

private:
    QUrl m_url;
};

} // namespace tarno::video
