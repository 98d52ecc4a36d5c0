/*
 * Builds and paints a rounded panel that explains why a message's images are hidden and offers to
 * show them. The constructor lays out icon, texts and button in one row with the checkbox beneath,
 * and paintEvent draws the background behind them. The view neither loads images nor stores the
 * choice: a click is passed on as a signal carrying the checkbox's state, and the receiver acts on
 * it.
 */
#include "mail/ui/screens/RemoteResourcesBannerView.h"

#include "mail/ui/screens/MailStyle.h"
#include "preferences/L10n.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {

RemoteResourcesBannerView::RemoteResourcesBannerView(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"remoteImageBanner"_s);
    auto* outer = new QVBoxLayout(this);
    // 16 inside the panel, 8 below it.
    outer->setContentsMargins(16, 16, 16, 16 + 8);
    outer->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(mailSymbolLabel(u"photo.fill"_s, systemBlue(), 18, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    const QString title = preferences::localized(u"此邮件包含外部图片");
    const QString detail = preferences::localized(u"为了保护您的隐私，图片默认不显示");
    QLabel* titleLabel = plainLabel(title, styleFont(TextStyle::subheadline, QFont::Medium),
                                        primaryColor(this), this);
    titleLabel->setAccessibleName(title);
    QLabel* detailLabel = plainLabel(detail, styleFont(TextStyle::caption), secondaryColor(this), this);
    detailLabel->setAccessibleName(detail);
    texts->addWidget(titleLabel);
    texts->addWidget(detailLabel);
    top->addLayout(texts);
    // Takes up the spare width, which keeps the button at the right edge.
    top->addStretch();
    m_showImages = new QPushButton(preferences::localized(u"显示图片"), this);
    m_showImages->setObjectName(u"showImagesButton"_s);
    m_showImages->setFont(styleFont(TextStyle::subheadline, QFont::Medium));
    m_showImages->setDefault(true);
    // The accent color is written into the style sheet as text, so it is the one in effect at
    // construction.
    m_showImages->setStyleSheet(u"QPushButton { background-color: %1; color: white; border: none; border-radius: 6px;"
                                u" padding: 4px 12px; }"_s.arg(accentColor(this).name()));
    top->addWidget(m_showImages);
    outer->addLayout(top);

    m_remember = new QCheckBox(preferences::localized(u"记住此选择（按发件人邮箱和域名）"), this);
    m_remember->setFont(styleFont(TextStyle::caption));
    QPalette palette = m_remember->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(this));
    m_remember->setPalette(palette);
    outer->addWidget(m_remember);

    // The checkbox is read at the moment of the click, so ticking it alone emits nothing.
    connect(m_showImages, &QPushButton::clicked, this,
            [this] { Q_EMIT showImagesRequested(m_remember->isChecked()); });
}

bool RemoteResourcesBannerView::rememberChoice() const
{
    return m_remember->isChecked();
}

void RemoteResourcesBannerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centers the 1 pixel outline on whole pixels, which keeps it crisp. The
    // further 8 at the bottom stay unpainted and match the extra 8 in the layout's bottom margin:
    // in a view 100 high the panel ends at 91.5 and the content at 76.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - 8);
    QPainterPath shape;
    shape.addRoundedRect(panel, 12, 12);
    // Filled before the outline is drawn, since the fill would otherwise cover the inner half of
    // the translucent border.
    painter.fillPath(shape, mailControlBackground(this));
    painter.setPen(QPen(withOpacity(systemBlue(), 0.2), 1));
    painter.drawPath(shape);
}

} // namespace tarno::mail
