/*
 * Shows or hides a content widget under a clickable header. A click on the header and outside
 * callers both go through setExpanded, which stores the state, has refresh bring the icon,
 * accessible description and content in line with it, and then emits the signal. The constructor
 * calls refresh directly, so the collapsed start emits nothing.
 */
#include "video/screens/DisclosureGroup.h"

#include "preferences/L10n.h"
#include "video/screens/VideoScreenStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::video {

using preferences::localized;

DisclosureGroup::DisclosureGroup(const QString& symbol, const QString& title, QWidget* content,
                                 QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_header = new QToolButton(this);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setAutoRaise(true);
    m_header->setText(title);
    m_header->setAccessibleName(title);
    QFont headline = m_header->font();
    headline.setBold(true);
    m_header->setFont(headline);
    m_header->setIconSize(QSize(16, 16));
    connect(m_header, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    layout->addWidget(m_header, 0, Qt::AlignLeft);
    content->setParent(this);
    layout->addWidget(content);
    refresh();
}

void DisclosureGroup::setExpanded(bool expanded)
{
    // Setting the current state again emits no signal, so a listener that writes the value back
    // does not cause a loop.
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    refresh();
    // Emitted after refresh, so listeners find the content already shown or hidden.
    Q_EMIT expandedChanged(expanded);
}

void DisclosureGroup::refresh()
{
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    // The chevron and the symbol side by side in one icon.
    QPixmap icon(36 * devicePixelRatio(), 16 * devicePixelRatio());
    // The pixmap is allocated in device pixels, 72×32 at a ratio of 2, while the painter below
    // works in 36×16 units.
    icon.setDevicePixelRatio(devicePixelRatio());
    icon.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the icon.
        QPainter p(&icon);
        p.drawPixmap(
            0, 2,
            videoSymbolPixmap(m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                              secondaryColor(), 12));
        p.drawPixmap(18, 0, videoSymbolPixmap(m_symbol, text, 16));
    }
    m_header->setIcon(QIcon(icon));
    m_header->setIconSize(QSize(36, 16));
    m_header->setAccessibleDescription(m_expanded ? localized(u"已展开") : localized(u"已折叠"));
    m_content->setVisible(m_expanded);
}

} // namespace tarno::video
