/*
 * Shows one dictionary entry as a row and hands edit and delete clicks to the callbacks it was
 * given; it changes no data itself. Enter and leave events both go through setHovered, which
 * toggles the buttons and starts an animation. The animation writes m_highlight and requests a
 * repaint, and paintEvent turns that value into the background's opacity.
 */
#include "correction/screens/CommonMistakeRow.h"

#include "preferences/L10n.h"
#include "correction/CommonMistakeManagementViewModel.h"
#include "correction/screens/CorrectionStyle.h"
#include "platform/TimeScale.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>

namespace tarno::correction {
namespace {

// Exactly two buttons and the gap between them: 26 + 8 + 26 = 60. A change to the button size or
// to the spacing of the actions layout needs a new width here.
constexpr int kActionsWidth = 60;
constexpr int kButtonSize = 26;

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    applyStyle(label, TextStyle::caption, secondaryColor(label->palette()));
    return label;
}

// A symbol followed by its caption text.
QWidget* symbolCaption(const QString& symbol, const QString& text, const QString& objectName, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto* caption = captionLabel(text, box);
    caption->setObjectName(objectName);
    auto* icon = new QLabel(box);
    // Slightly smaller than the text line: a font height of 15 gives a symbol of 13 pixels.
    const int size = QFontMetrics(caption->font()).height() - 2;
    icon->setPixmap(symbolPixmap(symbol, secondaryColor(box->palette()), size, box->devicePixelRatioF()));
    layout->addWidget(icon);
    layout->addWidget(caption);
    return box;
}

// Starts hidden, since a new row is not hovered; setHovered shows and hides it from then on.
QToolButton* actionButton(const QString& symbol, const QColor& color, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol, color));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setToolTip(tip);
    button->setAutoRaise(false);
    button->setVisible(false);
    return button;
}

} // namespace

// Takes its arguments by value and moves them into the members, so the row keeps its own entry and
// does not depend on the list it came from.
CommonMistakeRow::CommonMistakeRow(CommonMistake mistake, std::function<void()> onEdit,
                                   std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), m_mistake(std::move(mistake)), m_onEdit(std::move(onEdit)),
      m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("mistakeRow"));
    // Makes Qt repaint the widget when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(8);
    auto* wrong = new QLabel(m_mistake.wrong, this);
    wrong->setObjectName(QStringLiteral("mistakeWrong"));
    applyStyle(wrong, TextStyle::body, destructiveColor());
    // Starts from the font applyStyle has just set, so the strike-through is added to the chosen
    // style.
    QFont struck = wrong->font();
    struck.setStrikeOut(true);
    wrong->setFont(struck);
    auto* arrow = new QLabel(this);
    // Measured with the caption font derived from the row's own font, so the arrow grows and
    // shrinks with the text.
    const int arrowSize = QFontMetrics(styledFont(font(), TextStyle::caption)).height();
    arrow->setPixmap(symbolPixmap(QStringLiteral("arrow.right"), secondaryColor(palette()), arrowSize,
                                  devicePixelRatioF()));
    auto* correct = new QLabel(m_mistake.correct, this);
    correct->setObjectName(QStringLiteral("mistakeCorrect"));
    applyStyle(correct, TextStyle::body, confirmedColor());
    QFont medium = correct->font();
    medium.setWeight(QFont::Medium);
    correct->setFont(medium);
    pair->addWidget(wrong);
    pair->addWidget(arrow);
    pair->addWidget(correct);
    layout->addLayout(pair);
    layout->addStretch(1);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(12);
    counts->addWidget(symbolCaption(QStringLiteral("number"),
                                    preferences::localizedFormat(u"%lld", {m_mistake.frequency}),
                                    QStringLiteral("mistakeFrequency"), this));
    counts->addWidget(symbolCaption(QStringLiteral("chart.bar"),
                                    CommonMistakeManagementViewModel::confidenceText(m_mistake.confidence),
                                    QStringLiteral("mistakeConfidence"), this));
    layout->addLayout(counts);

    // The buttons' place keeps its width, so hovering never reflows the list.
    auto* actions = new QWidget(this);
    // The fixed size belongs to the container, not to the buttons, and so holds while both are
    // hidden.
    actions->setFixedSize(kActionsWidth, kButtonSize);
    auto* actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(8);
    m_edit = actionButton(QStringLiteral("pencil"), palette().color(QPalette::ButtonText),
                          preferences::localized(u"编辑"), actions);
    m_edit->setObjectName(QStringLiteral("mistakeEdit"));
    m_delete = actionButton(QStringLiteral("trash"), destructiveColor(), preferences::localized(u"删除"), actions);
    m_delete->setObjectName(QStringLiteral("mistakeDelete"));
    actionsLayout->addWidget(m_edit);
    actionsLayout->addWidget(m_delete);
    layout->addWidget(actions);
    connect(m_edit, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a row made without a callback ignores the
        // click.
        if (m_onEdit)
            m_onEdit();
    });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });

    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step is stored, so m_highlight holds the current level even when the
    // animation is stopped halfway.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toReal();
        update();
    });
}

void CommonMistakeRow::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void CommonMistakeRow::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

// The one place where the hover state changes. A call with the current state returns early, so it
// cannot restart a running fade.
void CommonMistakeRow::setHovered(bool hovered)
{
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    m_edit->setVisible(hovered);
    m_delete->setVisible(hovered);
    m_animation->stop();
    // At least 1 ms, even if the time scale shrinks the 200 to nothing.
    m_animation->setDuration(qMax(1, platform::TimeScale::scaled(200)));
    // Starts from the present level, not from 0 or 1. If the pointer leaves at 0.4, the fade runs
    // from 0.4 down to 0 without a jump. Start and end are both floating-point values, as
    // QVariantAnimation needs matching types to interpolate.
    m_animation->setStartValue(m_highlight);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

// Paints only the background; the labels and buttons are child widgets and draw themselves on top.
// At level 0 there is nothing to draw.
void CommonMistakeRow::paintEvent(QPaintEvent*)
{
    if (m_highlight <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = secondaryColor(palette());
    // Replaces the colour's own alpha. A full highlight is 10 percent opaque, and a half-finished
    // fade at 0.5 gives 0.05.
    fill.setAlphaF(static_cast<float>(0.1 * m_highlight));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, fill);
}

} // namespace tarno::correction
