/*
 * Shows one session as a card and reports what the user wants through signals, leaving the session
 * store alone. setSession(), setSelected() and palette changes lead to refresh(), which works out
 * the texts, the title's look and what is visible from m_session and m_selected. Pointer movement
 * goes through setHovered(), which switches the delete button's clickability and fades it in or
 * out. Deletion runs from that button through an alert that does not block, and ends in
 * deleteConfirmed.
 */
#include "chat/screens/ChatSessionRow.h"

#include "preferences/L10n.h"
#include "chat/screens/ChatStyle.h"
#include "chat/screens/ElidedLabel.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::chat {

ChatSessionRow::ChatSessionRow(ChatSession session, bool isSelected, QWidget* parent)
    : QWidget(parent), m_session(std::move(session)), m_selected(isSelected)
{
    setObjectName(QStringLiteral("chatSessionRow"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = new ElidedLabel(QString(), 1, this);
    m_title->setObjectName(QStringLiteral("sessionTitle"));
    texts->addWidget(m_title);
    m_summary = new ElidedLabel(QString(), 2, this);
    m_summary->setObjectName(QStringLiteral("sessionSummary"));
    m_summary->setFont(pixelFont(12));
    m_summary->setColor(secondaryColor(this));
    texts->addWidget(m_summary);
    m_preview = new ElidedLabel(QString(), 1, this);
    m_preview->setObjectName(QStringLiteral("sessionPreview"));
    m_preview->setFont(pixelFont(12));
    m_preview->setColor(tertiaryColor(this));
    texts->addWidget(m_preview);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    auto* dateBox = new QHBoxLayout;
    dateBox->setSpacing(4);
    dateBox->addWidget(symbolLabel(QStringLiteral("clock"), tertiaryColor(this), 9, this));
    m_date = plainLabel(QString(), pixelFont(10, QFont::Medium), tertiaryColor(this), this);
    m_date->setObjectName(QStringLiteral("sessionDate"));
    dateBox->addWidget(m_date);
    meta->addLayout(dateBox);
    // The symbol and the number share one box, so refresh() can hide both with a single call when
    // there are no messages.
    m_countBox = new QWidget(this);
    auto* countLayout = new QHBoxLayout(m_countBox);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->setSpacing(4);
    countLayout->addWidget(symbolLabel(QStringLiteral("message.fill"), tertiaryColor(this), 9, m_countBox));
    m_count = plainLabel(QString(), pixelFont(10, QFont::Medium), tertiaryColor(this), m_countBox);
    m_count->setObjectName(QStringLiteral("sessionCount"));
    countLayout->addWidget(m_count);
    meta->addWidget(m_countBox);
    meta->addStretch();
    texts->addLayout(meta);
    row->addLayout(texts, 1);

    m_deleteButton = new QToolButton(this);
    m_deleteButton->setObjectName(QStringLiteral("deleteSessionButton"));
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    m_deleteButton->setFixedSize(24, 24);
    m_deleteButton->setIcon(chatSymbolIcon(QStringLiteral("trash"), systemRed(), 12));
    m_deleteButton->setIconSize(QSize(12, 12));
    m_deleteButton->setToolTip(preferences::localized(u"删除会话"));
    m_deleteButton->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 12px; "
                                                 "background: rgba(255, 59, 48, 0.1); }"));
    // The button is made transparent instead of hidden, so it keeps its 24 pixels in the layout
    // and the texts do not shift when the pointer enters.
    auto* opacity = new QGraphicsOpacityEffect(m_deleteButton);
    opacity->setOpacity(0);
    m_deleteButton->setGraphicsEffect(opacity);
    // A button at opacity 0 would still take clicks. With this set, a click at its place goes to
    // the row beneath.
    m_deleteButton->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    connect(m_deleteButton, &QToolButton::clicked, this, &ChatSessionRow::showDeleteConfirmation);
    row->addWidget(m_deleteButton, 0, Qt::AlignVCenter);

    // The labels were created without text; this fills them in and needs them all to exist.
    refresh();
}

void ChatSessionRow::setSession(const ChatSession& session)
{
    if (session == m_session)
        return;
    m_session = session;
    refresh();
}

void ChatSessionRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    refresh();
}

void ChatSessionRow::refresh()
{
    m_title->setText(m_session.title);
    m_title->setFont(pixelFont(14, m_selected ? QFont::DemiBold : QFont::Medium));
    m_title->setColor(primaryColor(this));

    // An empty summary counts as none. With the summary "Trip" and the preview "Hi" the row shows
    // "Trip"; with an empty summary it shows "Hi"; with neither, both labels are hidden and take
    // no space.
    const bool hasSummary = m_session.summary && !m_session.summary->isEmpty();
    m_summary->setText(hasSummary ? *m_session.summary : QString());
    m_summary->setVisible(hasSummary);
    const bool hasPreview = !hasSummary && m_session.lastMessagePreview.has_value();
    m_preview->setText(hasPreview ? *m_session.lastMessagePreview : QString());
    m_preview->setVisible(hasPreview);
    // The choice is recorded so that secondLineText() need not ask the labels whether they are
    // visible, which would be false while the row itself is off screen.
    m_secondLineKind = hasSummary   ? QStringLiteral("summary")
                       : hasPreview ? QStringLiteral("preview")
                                    : QString();

    m_date->setText(m_session.formattedDate());
    m_count->setText(preferences::localizedFormat(u"%lld", {m_session.messageCount}));
    m_countBox->setVisible(m_session.messageCount > 0);
    update();
}

QString ChatSessionRow::titleText() const
{
    return m_title->text();
}

QString ChatSessionRow::secondLineText() const
{
    if (m_secondLineKind == u"summary")
        return m_summary->text();
    if (m_secondLineKind == u"preview")
        return m_preview->text();
    return {};
}

QString ChatSessionRow::dateText() const
{
    return m_date->text();
}

QString ChatSessionRow::countText() const
{
    // isHidden() looks at the box's own flag, so the answer is right even before the row has been
    // shown. isVisible() would also depend on the parents.
    return m_countBox->isHidden() ? QString() : m_count->text();
}

bool ChatSessionRow::isDeleteButtonActive() const
{
    // setHovered() changes both conditions together at the start of the fade, so this turns true
    // before the button is fully opaque.
    return m_hovered && !m_deleteButton->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChatSessionRow::showDeleteConfirmation()
{
    // One alert at a time for this row. m_confirmation is a QPointer and the alert deletes itself
    // on closing, so the pointer becomes null by itself and a later click can open a new alert.
    if (m_confirmation)
        return;
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("deleteSessionAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(preferences::localized(u"删除会话"));
    alert->setText(preferences::localized(u"删除会话"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(preferences::localized(u"确定要删除这个会话吗？此操作无法撤销。"));
    QPushButton* cancel = alert->addButton(preferences::localized(u"取消"), QMessageBox::RejectRole);
    QPushButton* remove = alert->addButton(preferences::localized(u"删除"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteButton"));
    cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
    // Cancel answers both Return and Escape, so a key pressed out of habit does not delete the
    // session.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // Compares the clicked button with the delete button, so cancelling emits nothing.
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        if (button == remove)
            Q_EMIT deleteConfirmed();
    });
    m_confirmation = alert;
    // open() returns at once and the answer arrives in the handler above. The alert is a child of
    // the row and would vanish with it, which is why an open alert depends on the row being
    // updated in place.
    alert->open();
}

void ChatSessionRow::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // Clicks are switched at once, ahead of the fade: a button that is still fading out no longer
    // takes them.
    m_deleteButton->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_deleteButton->graphicsEffect())) {
        // No start value is set, so the fade begins at the current opacity. If the pointer leaves
        // when the button has reached 0.6, it fades from 0.6 to 0 without a jump. Starting it also
        // stops a fade still running on the same property, and a stopped fade deletes itself.
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(200);
        fade->setEndValue(hovered ? 1.0 : 0.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    update();
}

void ChatSessionRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void ChatSessionRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void ChatSessionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The title's colour was read from the old palette, so it has to be fetched again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void ChatSessionRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Selection happens on release and inside the row, so pressing, dragging off and letting go
    // selects nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT selectRequested();
    QWidget::mouseReleaseEvent(event);
}

void ChatSessionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the one-pixel outline on pixel centres, which keeps it sharp. The two
    // further pixels at the bottom leave room for the shadow: in a row 60 high the card ends at
    // 57.5 and the shadow, moved down by 2, at 59.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
    QPainterPath shape;
    shape.addRoundedRect(area, 10, 10);
    if (m_selected) {
        // A soft shadow below the selected row.
        QPainterPath shadow;
        shadow.addRoundedRect(area.translated(0, 2), 10, 10);
        p.fillPath(shadow, withOpacity(accentColor(this), 0.1));
        QColor base = palette().color(QPalette::Window);
        // The tint below is translucent, so the window colour goes down first to cover the part of
        // the shadow that lies under the card.
        p.fillPath(shape, base);
        p.fillPath(shape, withOpacity(accentColor(this), 0.18));
        p.setPen(QPen(withOpacity(accentColor(this), 0.3), 1));
        p.drawPath(shape);
    } else if (m_hovered) {
        // Selection takes precedence over hover, and a row that is neither gets no fill.
        p.fillPath(shape, withOpacity(secondaryColor(this), 0.08));
    }
}

} // namespace tarno::chat
