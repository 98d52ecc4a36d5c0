#include "todo/screens/KanbanTodoCard.h"

#include "platform/screens/LabelElider.h"

#include "platform/SystemColors.h"
#include "platform/TimeScale.h"
#include "preferences/L10n.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/TodoDrop.h"
#include "todo/screens/TodoStyle.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace tarno::todo {

using preferences::localized;
using preferences::localizedFormat;

QString KanbanTodoCard::dueDateText(const QDateTime& date, const QDateTime& now)
{
    const QLocale zh(QLocale::Chinese, QLocale::China);
    const QDateTime local = date.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = zh.toString(local.time(), zh.timeFormat(QLocale::ShortFormat));
    if (local.date() == today)
        return localizedFormat(u"today.at.time", {time});
    if (local.date() == today.addDays(1))
        return localizedFormat(u"tomorrow.at.time", {time});
    return zh.toString(local, zh.dateTimeFormat(QLocale::ShortFormat));
}

QMimeData* KanbanTodoCard::makeDragData(const AITodoItem& todo)
{
    auto* mime = new QMimeData;
    mime->setText(dragIdText(todo.id));
    return mime;
}

namespace {

// The card's measures, as its box layouts had them.
constexpr int cardMargin = 10;
constexpr int cardStatusSize = 14;
constexpr int cardTextLeft = cardMargin + cardStatusSize + 8;
constexpr int cardLineSpacing = 6;
constexpr int cardDueIconSize = 9;
constexpr int cardDueSpacing = 4;

// What a plain-text QLabel without margins or indent asks its font metrics
// for as its size at a width (its sizeForWidth): -1 for a label that does
// not wrap, as its size hint does.
QSize cardLabelSize(const QLabel* label, int width)
{
    const QString text = label->text();
    const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    int flags = int(QStyle::visualAlignment(direction, label->alignment()));
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    flags &= ~(Qt::AlignVCenter | Qt::AlignHCenter);
    return label->fontMetrics().boundingRect(0, 0, width < 0 ? 2000 : width, 2000, flags, text).size();
}

QLabel* cardWrappedLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = todoTextLabel(text, pixelSize, weight, color, parent);
    label->setWordWrap(true);
    // Two whole lines from the top: centred, a longer text loses half of its
    // first and last lines.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

KanbanTodoCard::KanbanTodoCard(const AITodoItem& todo, AITodoViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_todo(todo), m_viewModel(viewModel)
{
    setObjectName(dragIdText(todo.id));
    setAccessibleName(todo.title);
    setAcceptDrops(true);
    const QColor secondary = todoSecondaryColor(this);
    const bool completed = todo.status == AITodoStatus::completed;
    m_status = todoIconButton(completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                              completed ? systemGreen() : secondary, cardStatusSize, this);
    m_status->setObjectName(QStringLiteral("cardStatus"));
    const QString tip = completed ? localized(u"mark.as.pending") : localized(u"mark.as.completed");
    m_status->setToolTip(tip);
    m_status->setAccessibleName(tip);
    connect(m_status, &QToolButton::clicked, this, [this] { m_viewModel.toggleTodoCompletion(m_todo); });
    m_title = cardWrappedLabel(todo.title, 13, QFont::Medium, QColor(), this);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    if (todo.description && !todo.description->isEmpty()) {
        m_description = cardWrappedLabel(*todo.description, 11, QFont::Normal, secondary, this);
        m_description->setObjectName(QStringLiteral("cardDescription"));
    }
    if (todo.dueDate) {
        const QColor c = todo.isOverdue(viewModel.store().now()) ? systemRed() : secondary;
        m_dueIcon = todoSymbolLabel(QStringLiteral("calendar"), c, cardDueIconSize, this);
        m_dueText = todoTextLabel(dueDateText(*todo.dueDate, viewModel.store().now()), 10, QFont::Normal, c, this);
        m_dueText->setObjectName(QStringLiteral("cardDue"));
    }
    // Placed by the card at its first resize: a child that has never been
    // given a geometry would size itself to its hint when shown.
    for (QWidget* part : {static_cast<QWidget*>(m_status), static_cast<QWidget*>(m_title),
                          static_cast<QWidget*>(m_description), static_cast<QWidget*>(m_dueIcon),
                          static_cast<QWidget*>(m_dueText)}) {
        if (part)
            part->setGeometry(0, 0, 0, 0);
    }
}

const KanbanTodoCard::Placement& KanbanTodoCard::placementFor(int width) const
{
    if (m_placements[0].width == width)
        return m_placements[0];
    std::swap(m_placements[0], m_placements[1]);
    if (m_placements[0].width == width)
        return m_placements[0];
    // As the box layouts placed them: the status button at the top left, the
    // texts in a column beside it, each wrapped text at most two lines high,
    // the due date's symbol centred on its line.
    Placement& p = m_placements[0];
    p = Placement{};
    p.width = width;
    const int textWidth = std::max(0, width - cardTextLeft - cardMargin);
    int y = cardMargin;
    const auto wrapped = [&](const QLabel* label) {
        const QSize size = cardLabelSize(label, textWidth);
        p.overflows |= size.width() > textWidth;
        const int h = std::min(size.height(), textLinesHeight(label->font(), 2));
        const QRect r(cardTextLeft, y, textWidth, h);
        y += h;
        return r;
    };
    p.title = wrapped(m_title);
    if (m_description) {
        y += cardLineSpacing;
        p.description = wrapped(m_description);
    }
    if (m_dueText) {
        y += cardLineSpacing;
        const QSize text = cardLabelSize(m_dueText, -1);
        const int h = std::max(cardDueIconSize, text.height());
        p.dueIcon = QRect(cardTextLeft, y + (h - cardDueIconSize) / 2, cardDueIconSize, cardDueIconSize);
        p.dueText = QRect(cardTextLeft + cardDueIconSize + cardDueSpacing, y, text.width(), h);
        p.overflows |= cardDueIconSize + cardDueSpacing + text.width() > textWidth;
        y += h;
    }
    p.height = cardMargin + std::max(cardStatusSize, y - cardMargin) + cardMargin;
    return p;
}

int KanbanTodoCard::heightForWidth(int width) const
{
    return placementFor(width).height;
}

QSize KanbanTodoCard::minimumSizeHint() const
{
    // The widest word matters only where it is wider than the room the
    // card has (a layout of each text at no width, the dearest of its
    // measures): placeParts() measures it once a text overflows.
    return {m_minimumWidth >= 0 ? m_minimumWidth : cardTextLeft + cardMargin, 2 * cardMargin + cardStatusSize};
}

QSize KanbanTodoCard::sizeHint() const
{
    // Its height is its height for its width; before it has one, the least.
    const QSize least = minimumSizeHint();
    return {least.width(), testAttribute(Qt::WA_Resized) ? heightForWidth(width()) : least.height()};
}

void KanbanTodoCard::placeParts()
{
    const Placement& p = placementFor(width());
    if (p.overflows && m_minimumWidth < 0) {
        // The widest word of each wrapped text; the due date on one line.
        int widest = cardLabelSize(m_title, 0).width();
        if (m_description)
            widest = std::max(widest, cardLabelSize(m_description, 0).width());
        if (m_dueText)
            widest = std::max(widest, cardDueIconSize + cardDueSpacing + cardLabelSize(m_dueText, -1).width());
        m_minimumWidth = cardTextLeft + widest + cardMargin;
        // The column widens its cards to it, as it would a layout's.
        updateGeometry();
    }
    const auto place = [this](QWidget* part, QRect r) {
        if (!part)
            return;
        if (isRightToLeft())
            r.moveLeft(width() - r.x() - r.width());
        part->setGeometry(r);
    };
    place(m_status, QRect(cardMargin, cardMargin, cardStatusSize, cardStatusSize));
    place(m_title, p.title);
    place(m_description, p.description);
    place(m_dueIcon, p.dueIcon);
    place(m_dueText, p.dueText);
}

bool KanbanTodoCard::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
        m_placements[0] = m_placements[1] = Placement{};
        m_minimumWidth = -1;
        updateGeometry();
        placeParts();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// The column scrolls its cards: each keeps the height its wrapped texts
// need at its width instead of being squeezed to the column's.
void KanbanTodoCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int needed = heightForWidth(width());
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
    placeParts();
}

void KanbanTodoCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(1, 0, -1, -2);
    if (m_dragging) {
        // 0.95 about the centre.
        const QPointF c = r.center();
        r = QRectF(c.x() - r.width() * 0.475, c.y() - r.height() * 0.475, r.width() * 0.95, r.height() * 0.95);
    }
    constexpr double radius = 6;
    const QColor base = palette().color(QPalette::Base);
    QPainterPath shadow;
    shadow.addRoundedRect(r.translated(0, 1), radius, radius);
    if (!m_dragging && base.alpha() == 255) {
        // The shadow shows only about the card's edges: where the opaque
        // fill covers whole pixels it would be painted over, so it is not
        // blended there (most of what a card's painting cost).
        const QRect whole = r.toRect();
        const int inset = int(radius);
        const QRegion covered =
            QRegion(whole.adjusted(inset, 0, -inset, 0)) | QRegion(whole.adjusted(0, inset, 0, -inset));
        p.save();
        p.setClipRegion(QRegion(rect()) - covered);
        p.fillPath(shadow, QColor(0, 0, 0, 13));
        p.restore();
    } else {
        p.fillPath(shadow, QColor(0, 0, 0, 13));
    }
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, base);
}

void KanbanTodoCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void KanbanTodoCard::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressed = false;
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void KanbanTodoCard::startDrag()
{
    setDragging(true);
    auto* reset = new QTimer(this);
    reset->setSingleShot(true);
    connect(reset, &QTimer::timeout, this, [this, reset] {
        setDragging(false);
        reset->deleteLater();
    });
    reset->start(platform::TimeScale::scaled(3000));
    m_resets.append(reset);

    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData(m_todo));
    drag->setPixmap(grab().scaledToWidth(std::max(1, width() / 2)));
    QPointer<KanbanTodoCard> self(this);
    beginLocalDrag();
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    endLocalDrag();
    Q_UNUSED(self);
}

void KanbanTodoCard::setDragging(bool dragging)
{
    m_dragging = dragging;
    // Made at the first drag: most cards are never dragged.
    if (!m_fade) {
        m_fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_fade);
    }
    m_fade->setOpacity(dragging ? 0.5 : 1.0);
    setProperty("dragging", dragging);
    update();
}

void KanbanTodoCard::dragEnterEvent(QDragEnterEvent* event)
{
    if (DropPayload::acceptable(*event->mimeData()))
        event->acceptProposedAction();
}

void KanbanTodoCard::dragMoveEvent(QDragMoveEvent* event)
{
    if (DropPayload::acceptable(*event->mimeData()))
        event->acceptProposedAction();
}

void KanbanTodoCard::dropEvent(QDropEvent* event)
{
    // Taken here, so the column around it moves nothing.
    // Only the latest reset is the card's to cancel; earlier ones still run.
    if (!m_resets.isEmpty() && m_resets.last()) {
        m_resets.last()->stop();
        m_resets.last()->deleteLater();
    }
    m_resets.removeAll(nullptr);
    setDragging(false);
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

} // namespace tarno::todo
