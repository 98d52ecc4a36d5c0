#include "chat/screens/ChatImagePreviewView.h"

#include "chat/screens/ChatStyle.h"
#include "chat/screens/ScaledImageView.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::chat {

ChatImagePreviewView::ChatImagePreviewView(QImage image, QWidget* parent)
    : QDialog(parent), m_image(std::move(image))
{
    setObjectName(QStringLiteral("chatImagePreview"));
    setFixedSize(800, 600);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 16, 16, 16);
    top->addStretch();
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("previewCloseButton"));
    m_close->setAutoRaise(true);
    m_close->setIcon(chatSymbolIcon(QStringLiteral("xmark.circle.fill"), secondaryColor(this), 20));
    m_close->setIconSize(QSize(20, 20));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(m_close, &QToolButton::clicked, this, &QDialog::accept);
    top->addWidget(m_close);
    layout->addLayout(top);

    auto* picture = new ScaledImageView(m_image, QSize(800, 540), 0, ScaledImageView::Mode::fit, this);
    layout->addWidget(picture, 1, Qt::AlignCenter);
}

} // namespace tarno::chat
