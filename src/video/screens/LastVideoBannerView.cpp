/*
 * Lays out a one-row notice with an icon, the file name of a stored URL and two buttons. It opens
 * nothing itself: each button emits its signal and then hides the widget, and whoever handles the
 * opening can read the URL back from the banner, as the signal carries none. The widget is hidden,
 * not deleted, so its owner decides how long it lives.
 */
#include "video/screens/LastVideoBannerView.h"

#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"
#include "video/screens/VideoScreenStyle.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;

LastVideoBannerView::LastVideoBannerView(const QUrl& lastVideoURL, QWidget* parent)
    : QWidget(parent), m_url(lastVideoURL)
{
    setObjectName(QStringLiteral("lastVideoBanner"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 8, 20, 0);
    auto* panel = new RoundedPanel(withOpacity(palette().color(QPalette::Mid), 0.18), 8, this);
    outer->addWidget(panel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* icon = new QLabel(panel);
    icon->setPixmap(videoSymbolPixmap(QStringLiteral("clock.arrow.circlepath"), secondaryColor(), 18));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* caption = plainLabel(localized(u"上次打开的文件"), panel);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    texts->addWidget(caption);
    // Only the last part of the path is shown, for example "clip.mp4" for /videos/clip.mp4.
    const QString name = QFileInfo(lastVideoURL.toLocalFile()).fileName();
    auto* file = plainLabel(name, panel);
    file->setObjectName(QStringLiteral("lastVideoName"));
    file->setAccessibleName(name);
    file->setToolTip(name);
    file->setMinimumWidth(40);
    // Ignoring the width hint keeps a long name from widening the window; the label takes what the
    // row leaves over, down to 40 pixels. The tooltip holds the full name for when it is cut off.
    file->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(file);
    row->addLayout(texts, 1);
    auto* open = new QPushButton(localized(u"打开"), panel);
    open->setObjectName(QStringLiteral("lastVideoOpen"));
    open->setAccessibleName(localized(u"打开"));
    row->addWidget(open);
    auto* close = new QToolButton(panel);
    close->setObjectName(QStringLiteral("lastVideoClose"));
    close->setAutoRaise(true);
    close->setIcon(videoSymbol(QStringLiteral("xmark.circle.fill"), secondaryColor(), 16));
    close->setToolTip(localized(u"关闭"));
    close->setAccessibleName(localized(u"关闭"));
    row->addWidget(close);
    connect(open, &QPushButton::clicked, this, [this] {
        // Directly connected slots run before hide, so they must not delete the banner on the
        // spot; deleteLater is fine.
        Q_EMIT openRequested();
        hide();
    });
    connect(close, &QToolButton::clicked, this, [this] {
        Q_EMIT dismissed();
        hide();
    });
}

} // namespace tarno::video
