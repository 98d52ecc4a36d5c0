#include "video/screens/ProcessingProgressView.h"

#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "video/PercentText.h"
#include "video/screens/VideoScreenStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace tarno::video {

ProcessingProgressView::ProcessingProgressView(double progress, const QString& status, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("processingProgress"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    RoundedPanel* card = cardFrame(this);
    outer->addWidget(card);
    auto* layout = static_cast<QVBoxLayout*>(card->layout());
    layout->setSpacing(8);
    auto* row = new QHBoxLayout;
    m_status = plainLabel(QString(), card);
    m_status->setObjectName(QStringLiteral("processingStatus"));
    row->addWidget(m_status);
    row->addStretch(1);
    m_percent = plainLabel(QString(), card);
    m_percent->setObjectName(QStringLiteral("processingPercent"));
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(m_percent->font().pointSizeF());
    m_percent->setFont(digits);
    m_percent->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(secondaryColor())));
    row->addWidget(m_percent);
    layout->addLayout(row);
    m_bar = new QProgressBar(card);
    m_bar->setObjectName(QStringLiteral("processingBar"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    setProgress(progress, status);
}

void ProcessingProgressView::setProgress(double progress, const QString& status)
{
    m_status->setText(status);
    m_percent->setText(percentText(progress));
    m_bar->setValue(static_cast<int>(std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0) * 1000));
    m_bar->setAccessibleName(status + QStringLiteral(" ") + percentText(progress));
}

} // namespace tarno::video
