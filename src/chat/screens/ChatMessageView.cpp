/*
 * Renders one message as a row of child widgets and replaces them all whenever the message or the
 * model name changes. setMessage and setModelName store the new value and call rebuild, which
 * refreshes the parsed Markdown, discards the old widgets, and assembles the avatar column, the
 * message column and the gap between them and the row's edge or avatar. Whether m_parsedElements
 * is empty decides both the kind of bubble and the widths, so parsing has to come first. The parse
 * result and the hover state outlive a rebuild, while the widget pointers are set anew.
 */
#include "chat/screens/ChatMessageView.h"

#include "chat/screens/AttachmentView.h"
#include "chat/screens/BubbleTextView.h"
#include "chat/screens/ChatScreenParts.h"
#include "chat/screens/ChatStyle.h"
#include "chat/screens/CopyButtonView.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"
#include "richtext/MarkdownParser.h"
#include "richtext/screens/MarkdownStackView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace tarno::chat {
namespace {

// The round picture of the answering model, or of the user.
class BadgeView final : public QWidget
{
public:
    BadgeView(std::optional<QString> modelName, QWidget* parent)
        : QWidget(parent), m_model(std::move(modelName))
    {
        setObjectName(QStringLiteral("modelBadge"));
        setFixedSize(ChatMessageView::avatarSize, ChatMessageView::avatarSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel of inset keeps the one-pixel outline, which is centred on the path, inside
        // the widget instead of cut off at its edge.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath clip;
        clip.addEllipse(circle);
        // An empty name is treated like a missing one and gets the gradient with the sparkles
        // symbol.
        if (!m_model || m_model->isEmpty()) {
            QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
            gradient.setColorAt(0, systemBlue());
            gradient.setColorAt(1, systemPurple());
            p.fillPath(clip, gradient);
            const QPixmap sparkles =
                chatSymbolPixmap(QStringLiteral("sparkles"), Qt::white, 18, devicePixelRatioF());
            // Centres the 18-pixel symbol: in a 32-pixel badge it starts at (32 - 18) / 2 = 7 on
            // both axes.
            p.drawPixmap(QPointF((width() - 18) / 2.0, (height() - 18) / 2.0), sparkles);
        } else {
            p.fillPath(clip, ChatMessageView::modelBadgeColor(*m_model));
            p.setPen(Qt::white);
            p.setFont(pixelFont(18));
            p.drawText(rect(), Qt::AlignCenter, ChatMessageView::modelBadgeIcon(*m_model));
        }
        // Drawn last so the outline lies on top of either fill; its opacity comes to 0.55 * 0.2 =
        // 0.11.
        p.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.55 * 0.2), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
    }

private:
    std::optional<QString> m_model;
};

} // namespace

ChatMessageView::ChatMessageView(ChatMessage message, std::optional<QString> modelName, QWidget* parent)
    : QWidget(parent), m_message(std::move(message)), m_modelName(std::move(modelName))
{
    setObjectName(QStringLiteral("chatMessageView"));
    setAttribute(Qt::WA_Hover);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(12);
    rebuild();
}

// Matches lower-cased substrings, and the first hit wins, so the order of the tests matters.
// "Qwen3-VL" contains both '3' and "vl" and takes the colour of the '3' test; "qwen-vl" falls
// through to the second. A name that matches nothing gets the last colour.
QColor ChatMessageView::modelBadgeColor(const QString& modelName)
{
    const QString name = modelName.toLower();
    const bool qwen = name.contains(u"qwen");
    if (qwen && name.contains(u'3'))
        return QColor::fromRgbF(0.4f, 0.6f, 1.0f);
    if (qwen && name.contains(u"vl"))
        return QColor::fromRgbF(0.8f, 0.4f, 1.0f);
    if (qwen)
        return QColor::fromRgbF(0.2f, 0.7f, 0.9f);
    if (name.contains(u"gpt"))
        return QColor::fromRgbF(0.3f, 0.7f, 0.5f);
    if (name.contains(u"claude"))
        return QColor::fromRgbF(0.9f, 0.5f, 0.2f);
    return QColor::fromRgbF(0.5f, 0.5f, 0.9f);
}

// Tests in a different order from modelBadgeColor: "vl" or "vision" comes first and '3' plays no
// part, so "Qwen3-VL" gets the eye here. An unmatched name shares the sparkles with a plain "qwen"
// name.
QString ChatMessageView::modelBadgeIcon(const QString& modelName)
{
    const QString name = modelName.toLower();
    const bool qwen = name.contains(u"qwen");
    if (qwen && (name.contains(u"vl") || name.contains(u"vision")))
        return QStringLiteral("\U0001F441\uFE0F");
    if (qwen && name.contains(u"audio"))
        return QStringLiteral("\U0001F3B5");
    if (qwen)
        return QStringLiteral("\u2728");
    if (name.contains(u"gpt"))
        return QStringLiteral("\U0001F916");
    if (name.contains(u"claude"))
        return QStringLiteral("\U0001F9E0");
    return QStringLiteral("\u2728");
}

void ChatMessageView::setMessage(const ChatMessage& message)
{
    if (message == m_message)
        return;
    // Must compare before m_message is replaced. A change in the send state alone still rebuilds
    // the row but keeps the parsed Markdown; a change of role drops it because rebuild parses
    // assistant messages only.
    if (message.content != m_message.content || message.role != m_message.role)
        m_parsed = false;
    m_message = message;
    rebuild();
}

void ChatMessageView::setModelName(const std::optional<QString>& modelName)
{
    if (modelName == m_modelName)
        return;
    // The badge receives the name when it is constructed, so a new name needs a rebuild. m_parsed
    // is left alone, and the Markdown is not parsed again.
    m_modelName = modelName;
    rebuild();
}

QList<AttachmentView*> ChatMessageView::attachmentViews() const
{
    // Looks below the current column only, so views of a replaced column that still await deletion
    // are not returned.
    return m_column ? m_column->findChildren<AttachmentView*>() : QList<AttachmentView*>();
}

void ChatMessageView::rebuild()
{
    if (m_message.role == ChatMessageRole::assistant && !m_parsed) {
        m_parsedElements = richtext::MarkdownParser::parse(m_message.content);
        m_parsed = true;
    } else if (m_message.role != ChatMessageRole::assistant) {
        // An empty list is what sends makeBubble and the width choice below down the plain text
        // path, so elements left from an assistant message must not linger.
        m_parsedElements.clear();
    }

    // takeAt passes ownership of the item, and deleting the item does not delete its widget. The
    // widget is hidden at once because deleteLater waits for the event loop; the spacer has no
    // widget and goes with its item.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old widgets still exist until the event loop deletes them, so the QPointers would not be
    // null by themselves yet. They stay null if no avatar column is made below.
    m_avatar = nullptr;
    m_copyButton = nullptr;

    if (m_message.role == ChatMessageRole::assistant)
        m_row->addWidget(makeAvatarColumn(), 0, Qt::AlignTop);
    // Has to run before the width is chosen, since it sets m_thinkingBox.
    buildColumn();
    // Rendered answers and reasoning take the whole width but the gap; plain
    // text bubbles are only as wide as their text.
    const bool wide = !m_parsedElements.isEmpty() || m_thinkingBox;
    m_row->addWidget(m_column, wide ? 1 : 0, Qt::AlignTop);
    m_row->addSpacerItem(new QSpacerItem(minimumGap, 0, wide ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                                         QSizePolicy::Minimum));
    // addSpacerItem takes no stretch factor, so it is set by index. This must happen while the
    // spacer is the last item, before the user's avatar is appended. A wide column takes the spare
    // width beside a fixed gap; otherwise the gap takes it.
    m_row->setStretch(m_row->count() - 1, wide ? 0 : 1);
    if (m_message.role == ChatMessageRole::user)
        m_row->addWidget(makeAvatarColumn(), 0, Qt::AlignTop);
    // The new copy button starts out transparent. Applying the stored state again brings it back
    // when the row is rebuilt under the pointer.
    setHovered(m_hovered);
}

void ChatMessageView::buildColumn()
{
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("messageColumn"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_column->setSizePolicy(policy);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(4);
    const Qt::Alignment side = isUserSide() ? Qt::AlignRight : Qt::AlignLeft;

    // Cleared by hand because the previous box may still await deletion, and rebuild would take it
    // for a current one and widen the row. An empty reasoning text counts as none.
    m_thinkingBox = nullptr;
    if (m_message.thinking && !m_message.thinking->isEmpty()) {
        m_thinkingBox = makeThinkingBox();
        m_columnLayout->addWidget(m_thinkingBox);
    }
    m_bubble = makeBubble();
    // A rendered answer takes the column's width so its text wraps there.
    if (m_bubble)
        m_columnLayout->addWidget(m_bubble, 0, m_parsedElements.isEmpty() ? side : Qt::Alignment());
    for (const ChatAttachment& attachment : m_message.attachments) {
        auto* view = new AttachmentView(attachment, m_column);
        m_columnLayout->addWidget(view, 0, side);
    }
    m_columnLayout->addWidget(makeFooter(), 0, side);
}

// Dereferences m_message.thinking without a test; buildColumn calls it only when the text is
// present and not empty.
QWidget* ChatMessageView::makeThinkingBox()
{
    auto* box = new QWidget(m_column);
    box->setObjectName(QStringLiteral("thinkingBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbolLabel(QStringLiteral("brain.head.profile"), secondaryColor(this), 12, box));
    auto* title = plainLabel(preferences::localized(u"思考过程"),
                             styleFont(TextStyle::caption, QFont::Medium), secondaryColor(this), box);
    title->setObjectName(QStringLiteral("thinkingTitle"));
    header->addWidget(title);
    header->addStretch();
    layout->addLayout(header);

    auto* text = new BubbleTextView(*m_message.thinking);
    text->setObjectName(QStringLiteral("thinkingText"));
    text->setFont(styleFont(TextStyle::caption));
    text->setTextColor(secondaryColor(this));
    text->setFillsWidth(true);
    layout->addWidget(roundedBox(text, withOpacity(secondaryColor(this), 0.1), 8, 12, 8, box));
    return box;
}

// Chooses by the parsed elements, not the role, so an assistant message whose parse yields nothing
// is shown as its raw text. Returns null when there is no text at all, leaving for example an
// image message with just its attachments and footer.
QWidget* ChatMessageView::makeBubble()
{
    const QColor fill =
        isUserSide() ? withOpacity(accentColor(this), 0.2) : withOpacity(secondaryColor(this), 0.1);
    if (!m_parsedElements.isEmpty()) {
        auto* stack = new richtext::MarkdownStackView(m_parsedElements, false);
        stack->setObjectName(QStringLiteral("markdownStack"));
        auto* bubble = roundedBox(stack, fill, 12, 12, 8, m_column);
        bubble->setObjectName(QStringLiteral("messageBubble"));
        // Lets the rendered answer grow with the column, which rebuild gives the row's stretch in
        // this case.
        bubble->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return bubble;
    }
    if (m_message.content.isEmpty())
        return nullptr;
    auto* text = new BubbleTextView(m_message.content);
    text->setObjectName(QStringLiteral("messageText"));
    text->setFont(styleFont(TextStyle::body));
    text->setTextColor(primaryColor(this));
    auto* bubble = roundedBox(text, fill, 12, 12, 8, m_column);
    bubble->setObjectName(QStringLiteral("messageBubble"));
    return bubble;
}

// Picks one state in fixed precedence: sending, then error, then sent for user messages, then
// none. A message with both isSending and sendError therefore shows the spinner and not the error.
// m_footerState is set in each branch and has to stay in step with the widgets.
QWidget* ChatMessageView::makeFooter()
{
    auto* footer = new QWidget(m_column);
    footer->setObjectName(QStringLiteral("messageFooter"));
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* time =
        plainLabel(m_message.formattedTime(), styleFont(TextStyle::caption2), tertiaryColor(this), footer);
    time->setObjectName(QStringLiteral("messageTime"));
    layout->addWidget(time);
    if (m_message.isSending) {
        auto* spinner = new tarno::BusyIndicator(11, footer);
        spinner->setObjectName(QStringLiteral("sendingIndicator"));
        layout->addWidget(spinner);
        m_footerState = QStringLiteral("sending");
    } else if (m_message.sendError) {
        auto* mark = symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), systemRed(), 10, footer);
        mark->setToolTip(*m_message.sendError);
        layout->addWidget(mark);
        // The reason stands beside the mark, so the user knows what failed.
        auto* reason = plainLabel(*m_message.sendError, styleFont(TextStyle::caption2), systemRed(), footer);
        reason->setObjectName(QStringLiteral("sendErrorText"));
        reason->setWordWrap(true);
        // A wrapping label can be squeezed very narrow, and beside a short bubble the reason could
        // become a tall, thin block without this minimum.
        reason->setMinimumWidth(240);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reason->setAccessibleName(*m_message.sendError);
        layout->addWidget(reason, 1);
        m_footerState = QStringLiteral("error");
    } else if (m_message.role == ChatMessageRole::user) {
        layout->addWidget(symbolLabel(QStringLiteral("checkmark"), secondaryColor(this), 10, footer));
        m_footerState = QStringLiteral("sent");
    } else {
        m_footerState.clear();
    }
    return footer;
}

QWidget* ChatMessageView::makeAvatarColumn()
{
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("avatarColumn"));
    column->setFixedWidth(avatarSize);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (m_message.role == ChatMessageRole::assistant) {
        m_avatar = new BadgeView(m_modelName, column);
    } else {
        auto* person = symbolLabel(QStringLiteral("person.circle.fill"), systemBlue(), avatarSize, column);
        person->setObjectName(QStringLiteral("userAvatar"));
        m_avatar = person;
    }
    layout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    // The button is given the text at construction, so it depends on rebuild making a new one when
    // the content changes.
    m_copyButton = new CopyButtonView(m_message.content, column);
    // Opacity is used instead of hiding so the button keeps its place in the layout and the row
    // does not change size on hover. The button takes ownership of the effect.
    auto* opacity = new QGraphicsOpacityEffect(m_copyButton);
    opacity->setOpacity(0);
    m_copyButton->setGraphicsEffect(opacity);
    layout->addWidget(m_copyButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    return column;
}

void ChatMessageView::setHovered(bool hovered)
{
    // Stored before the null check, so a later rebuild that does create a button can still pick up
    // the state.
    m_hovered = hovered;
    if (!m_copyButton)
        return;
    // A fully transparent widget would still receive clicks, so mouse input is switched off along
    // with the fade.
    m_copyButton->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_copyButton->graphicsEffect());
    if (!effect)
        return;
    const double target = hovered ? 1.0 : 0.0;
    // qFuzzyCompare is relative and unreliable near zero, hence the shift by one: for target 0 and
    // opacity 0 it compares 1 with 1.
    if (qFuzzyCompare(effect->opacity() + 1, target + 1))
        return;
    // No start value is set, so the fade begins at the current opacity: leaving the row at 0.6
    // fades from 0.6 to 0. As a child of the effect, the animation goes away with it if a rebuild
    // removes the button mid-fade.
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(200);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setEndValue(target);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ChatMessageView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Runs once control is back in the event loop, after the event has been handled. With this as
    // context, the call is dropped if the row is destroyed first; leaveEvent relies on the same.
    QTimer::singleShot(0, this, [this] { setHovered(true); });
}

void ChatMessageView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    QTimer::singleShot(0, this, [this] { setHovered(false); });
}

} // namespace tarno::chat
