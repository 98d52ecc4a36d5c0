#include "ai/screens/ProfileRowView.h"

#include "ai/screens/ProfileSymbols.h"
#include "preferences/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::ai {
namespace {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ProfileRowView::ProfileRowView(const AIServiceProfile& profile, bool isSelected, Callbacks callbacks,
                               QWidget* parent)
    : QFrame(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("profileRow"));
    setProperty("selected", isSelected);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        isSelected
            ? QStringLiteral("#profileRow { background: rgba(10, 132, 255, 20); border-radius: 10px; }")
            : QStringLiteral("#profileRow { background: transparent; border-radius: 10px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 10, 4, 10);
    row->setSpacing(12);

    auto* bar = new QFrame(this);
    bar->setFixedSize(3, 40);
    bar->setStyleSheet(isSelected ? QStringLiteral("background: palette(highlight); border-radius: 2px;")
                                  : QStringLiteral("background: transparent;"));
    row->addWidget(bar);

    if (profile.isDefault) {
        auto* star = new QLabel(QStringLiteral("★"), this);
        star->setObjectName(QStringLiteral("defaultStar"));
        star->setStyleSheet(QStringLiteral("color: #f5c400; font-size: 14px;"));
        row->addWidget(star);
    }
    auto* glyph = new QLabel(protocolGlyph(profile.protocolType), this);
    glyph->setFixedWidth(24);
    glyph->setAlignment(Qt::AlignCenter);
    row->addWidget(glyph);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* name = plainLabel(profile.name, this);
    name->setObjectName(QStringLiteral("profileName"));
    name->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 500;"));
    column->addWidget(name);
    auto* details = new QHBoxLayout;
    details->setSpacing(8);
    auto* badge = plainLabel(displayName(profile.protocolType), this);
    badge->setStyleSheet(QStringLiteral(
        "color: palette(mid); background: rgba(128, 128, 128, 26); border-radius: 8px; padding: 2px 6px;"));
    details->addWidget(badge);
    if (!profile.defaultModel.isEmpty()) {
        auto* model = plainLabel(profile.defaultModel, this);
        model->setObjectName(QStringLiteral("profileModel"));
        model->setStyleSheet(QStringLiteral("color: palette(mid);"));
        details->addWidget(model);
    }
    details->addStretch();
    column->addLayout(details);
    row->addLayout(column, 1);

    auto* more = new QToolButton(this);
    more->setObjectName(QStringLiteral("profileMenu"));
    more->setText(QStringLiteral("⋯"));
    more->setFixedSize(32, 32);
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    if (!profile.isDefault)
        connect(menu->addAction(preferences::localized(u"设为默认")), &QAction::triggered, this, [this] {
            if (m_callbacks.onSetDefault)
                m_callbacks.onSetDefault();
        });
    connect(menu->addAction(preferences::localized(u"编辑")), &QAction::triggered, this, [this] {
        if (m_callbacks.onEdit)
            m_callbacks.onEdit();
    });
    menu->addSeparator();
    connect(menu->addAction(preferences::localized(u"删除")), &QAction::triggered, this, [this] {
        if (m_callbacks.onDelete)
            m_callbacks.onDelete();
    });
    more->setMenu(menu);
    row->addWidget(more);
}

void ProfileRowView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_callbacks.onSelect)
        m_callbacks.onSelect();
    QFrame::mouseReleaseEvent(event);
}

} // namespace tarno::ai
