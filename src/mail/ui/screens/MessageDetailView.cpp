/*
 * Builds the detail column once and then refreshes it from one state struct. The constructor makes
 * the fixed parts, and setState copies the new state, fills the labels, and shows or hides the
 * rows. The banner, the body view, the preview label and the attachment section exist only while
 * the state calls for them; they are held in QPointers, which turn null when the widget is
 * deleted. Click handlers read the stored state when they fire, so they speak for the message
 * shown then. Separately, the parent's width decides whether the tools stand in a row or a column.
 */
#include "mail/ui/screens/MessageDetailView.h"

#include "mail/ui/MessageDateFormat.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/screens/AttachmentSectionView.h"
#include "mail/ui/screens/EmailBodyWebView.h"
#include "mail/ui/screens/MailStyle.h"
#include "mail/ui/screens/MessageActionBar.h"
#include "mail/ui/screens/RemoteResourcesBannerView.h"
#include "mail/ui/screens/ReplyButtonGroup.h"
#include "platform/screens/BusyIndicator.h"
#include "platform/screens/LabelElider.h"
#include "preferences/L10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

// Used for the card's fill and outline, and as the base radius of its shadow rings.
constexpr int cardRadius = 12;
// Room around the card for its shadow.
constexpr QMargins shadowRoom(6, 3, 6, 10);

// A missing text and an empty one count the same, so a true result also means the optional may be
// dereferenced.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Compares position by position, so the same attachments in another order count as different. The
// local path is part of the comparison: an attachment that gains one makes updateAttachments
// rebuild the section.
bool sameAttachments(const QList<EmailAttachment>& a, const QList<EmailAttachment>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].filename != b[i].filename || a[i].mimeType != b[i].mimeType ||
            a[i].size != b[i].size || a[i].localPath != b[i].localPath)
            return false;
    }
    return true;
}

// The white rounded card the body sits on: two soft shadows below and a
// hairline around it. Painted here rather than by a graphics effect, which
// would render the web view inside it through an offscreen pixmap.
class BodyCard final : public QWidget
{
public:
    explicit BodyCard(QWidget* parent) : QWidget(parent)
    {
        setObjectName(u"bodyCard"_s);
        // The extra pixel on each side keeps child widgets off the hairline. With the shadow's
        // room the margins come to 7, 4, 7 and 11.
        setContentsMargins(shadowRoom + QMargins(1, 1, 1, 1));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).marginsRemoved(shadowRoom.toMarginsF());
        // Black at 0.08, radius 8, 2 down; then black at 0.04, radius 2, 1 down.
        auto shadow = [&](double opacity, double radius, double dy) {
            // The shadow is a stack of faint rounded rectangles, largest first, that overlap and
            // so darken towards the card. With opacity 0.08 and radius 8, each of the 8 layers has
            // alpha int(255 * 0.08 / 8) = 2, about 16 of 255 where all overlap. The lowest layer
            // reaches 2 + 8 = 10 below the card, which is the bottom margin of shadowRoom.
            const int steps = int(radius);
            for (int i = steps; i >= 1; --i) {
                QPainterPath path;
                path.addRoundedRect(card.translated(0, dy).adjusted(-i, -i, i, i), cardRadius + i,
                                    cardRadius + i);
                painter.fillPath(path, QColor(0, 0, 0, int(255 * opacity / steps)));
            }
        };
        shadow(0.08, 8, 2);
        shadow(0.04, 2, 1);
        QPainterPath shape;
        shape.addRoundedRect(card, cardRadius, cardRadius);
        // Filled after the shadows, because their layers also cover the card's own area.
        painter.fillPath(shape, Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, int(255 * 0.06)), 0.5));
        painter.drawPath(shape);
    }
};

// The AI summary's panel: a faint blue-to-purple fill and outline.
class SummaryPanel final : public QWidget
{
public:
    explicit SummaryPanel(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is 1 wide and centred on its path, so half a pixel of inset keeps it wholly
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, withOpacity(systemBlue(), 0.08));
        fill.setColorAt(1, withOpacity(systemPurple(), 0.05));
        QLinearGradient stroke(box.topLeft(), box.bottomRight());
        stroke.setColorAt(0, withOpacity(systemBlue(), 0.3));
        stroke.setColorAt(1, withOpacity(systemPurple(), 0.2));
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(QBrush(stroke), 1));
        painter.drawPath(shape);
    }
};

} // namespace

// The state is stored before the body runs because makeHeader already reads the sender's address
// from it. Only the reply group's signal is passed on here; the action bar's signals are reached
// through actionBar().
MessageDetailView::MessageDetailView(const MessageDetailState& state, AvatarFetch fetch, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(u"messageDetail"_s);
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(16);
    m_column->addWidget(makeHeader(std::move(fetch)));
    m_summaryBlock = makeSummary();
    m_column->addWidget(m_summaryBlock);
    m_column->addWidget(divider(this));

    m_card = new BodyCard(this);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setSpacing(0);
    m_column->addWidget(m_card);

    m_loadingRow = new QWidget(this);
    m_loadingRow->setObjectName(u"bodyLoading"_s);
    auto* loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 8, 0, 8);
    loading->addStretch();
    loading->addWidget(new BusyIndicator(16, m_loadingRow));
    const QString loadingText = preferences::localized(u"正在加载正文...");
    QLabel* loadingLabel = plainLabel(loadingText, styleFont(TextStyle::subheadline),
                                          secondaryColor(this), m_loadingRow);
    loadingLabel->setAccessibleName(loadingText);
    loading->addWidget(loadingLabel);
    loading->addStretch();
    m_column->addWidget(m_loadingRow);
    m_bodyErrorRow = makeBodyErrorRow();
    m_column->addWidget(m_bodyErrorRow);
    // Takes up spare height so the parts stay at the top. Widgets added later are inserted before
    // it, never appended.
    m_column->addStretch(1);

    connect(m_replyGroup, &ReplyButtonGroup::replyRequested, this, &MessageDetailView::replyRequested);
    // Comes last because setState touches the widgets made above and finds its insertion places by
    // the card and the error row, which must already be in the column.
    setState(state);
}

// Creates the labels empty and leaves their texts to setState. It also sets m_replyGroup,
// m_actionBar and m_tools, which the constructor, setState and fitTools use without a null check.
QWidget* MessageDetailView::makeHeader(AvatarFetch fetch)
{
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(16);

    auto* top = new QVBoxLayout;
    top->setSpacing(12);
    auto* who = new QHBoxLayout;
    who->setSpacing(16);
    // The fetch function is moved into the avatar, so later senders go through setEmail on this
    // same widget instead of a new one.
    m_avatar = new EmailAvatarView(m_state.message.from.email, 56, std::move(fetch), header);
    who->addWidget(m_avatar, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(6);
    m_sender =
        plainLabel({}, styleFont(TextStyle::title3, QFont::DemiBold), primaryColor(this), header);
    m_sender->setObjectName(u"detailSender"_s);
    m_sender->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_address = plainLabel({}, styleFont(TextStyle::subheadline), secondaryColor(this), header);
    m_address->setObjectName(u"detailAddress"_s);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* dateRow = new QHBoxLayout;
    dateRow->setContentsMargins(0, 2, 0, 0);
    dateRow->setSpacing(4);
    dateRow->addWidget(mailSymbolLabel(u"calendar"_s, tertiaryColor(this), 11, header));
    m_date = plainLabel({}, styleFont(TextStyle::caption), tertiaryColor(this), header);
    m_date->setObjectName(u"detailDate"_s);
    dateRow->addWidget(m_date);
    dateRow->addStretch();
    names->addWidget(m_sender);
    names->addWidget(m_address);
    names->addLayout(dateRow);
    who->addLayout(names, 1);
    top->addLayout(who);
    m_subject =
        plainLabel({}, styleFont(TextStyle::title2, QFont::Bold), primaryColor(this), header);
    m_subject->setObjectName(u"detailSubject"_s);
    m_subject->setWordWrap(true);
    m_subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_subject);
    column->addLayout(top);
    column->addWidget(divider(header));

    // Starts as a row; fitTools may turn it into a column. The left alignment of both groups keeps
    // them at the left edge when they are stacked.
    auto* tools = m_tools = new QBoxLayout(QBoxLayout::LeftToRight);
    tools->setSpacing(8);
    m_replyGroup = new ReplyButtonGroup(header);
    m_actionBar = new MessageActionBar(header);
    tools->addWidget(m_replyGroup, 0, Qt::AlignLeft);
    tools->addStretch();
    tools->addWidget(m_actionBar, 0, Qt::AlignLeft);
    column->addLayout(tools);
    return header;
}

// In a narrow column the actions go below the reply buttons. The view is
// never narrower than its tools in a row, so it follows what its parent
// (the scrolled column) offers.
bool MessageDetailView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        // A former parent keeps its filter, but eventFilter ignores it because it compares the
        // watched object with the current parent.
        parentWidget()->installEventFilter(this);
        // Fits at once, since the new parent may already have its final size and send no resize.
        fitTools(parentWidget()->width());
    }
    return QWidget::event(event);
}

bool MessageDetailView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the result of the base class is returned, so the parent still
    // handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitTools(parentWidget()->width());
    return QWidget::eventFilter(watched, event);
}

// Adds up the width both groups need side by side and stacks them when the offered width is
// smaller. With hints of 300 and 172, spacing 8 and no margins, the need is 300 + 8 + 172 + 32 =
// 512: an offer of 511 stacks them, 512 keeps the row.
void MessageDetailView::fitTools(int offered)
{
    const QMargins margins = layout()->contentsMargins();
    const int needed = m_replyGroup->sizeHint().width() + m_tools->spacing() + m_actionBar->sizeHint().width() +
                       margins.left() + margins.right() + 2 * 16;
    const auto direction = offered < needed ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_tools->direction() != direction)
        m_tools->setDirection(direction);
}

// Builds the block once with an empty text label; setState fills the label and hides the whole
// block when there is no summary.
QWidget* MessageDetailView::makeSummary()
{
    auto* block = new QWidget(this);
    block->setObjectName(u"aiSummary"_s);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(12);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(mailSymbolLabel(u"sparkles"_s, systemPurple(), 15, block));
    const QString heading = preferences::localized(u"AI 摘要");
    QLabel* headingLabel = plainLabel(heading, styleFont(TextStyle::headline, QFont::DemiBold),
                                          primaryColor(this), block);
    headingLabel->setAccessibleName(heading);
    title->addWidget(headingLabel);
    title->addStretch();
    column->addLayout(title);
    auto* panel = new SummaryPanel(block);
    auto* inside = new QVBoxLayout(panel);
    inside->setContentsMargins(16, 16, 16, 16);
    m_summary = plainLabel({}, styleFont(TextStyle::subheadline), primaryColor(this), panel);
    m_summary->setObjectName(u"aiSummaryText"_s);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inside->addWidget(m_summary);
    column->addWidget(panel);
    return block;
}

// Builds the row with an empty message; setState supplies the reason and decides when the row
// shows.
QWidget* MessageDetailView::makeBodyErrorRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(u"bodyLoadFailed"_s);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(8);
    line->addWidget(mailSymbolLabel(u"exclamationmark.triangle.fill"_s, systemRed(), 14, row), 0,
                    Qt::AlignTop);
    m_bodyErrorText = plainLabel({}, styleFont(TextStyle::subheadline), secondaryColor(this), row);
    m_bodyErrorText->setObjectName(u"bodyLoadError"_s);
    m_bodyErrorText->setWordWrap(true);
    m_bodyErrorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(m_bodyErrorText, 1);
    const QString retryText = preferences::localized(u"重试");
    auto* retry = new QPushButton(retryText, row);
    retry->setObjectName(u"bodyRetry"_s);
    retry->setAccessibleName(retryText);
    line->addWidget(retry, 0, Qt::AlignTop);
    // The id is read at the click, so the retry names the message of the latest state, not the one
    // present when the row was built.
    connect(retry, &QPushButton::clicked, this, [this] { Q_EMIT bodyRetryRequested(m_state.message.id); });
    return row;
}

void MessageDetailView::setState(const MessageDetailState& state)
{
    m_state = state;
    // Refers to the stored copy, so what follows does not depend on the caller's object.
    const EmailMessage& message = m_state.message;

    m_avatar->setEmail(message.from.email);
    const QString sender = senderText(message.from);
    setElidedText(m_sender, sender);
    setElidedText(m_address, message.from.email);
    const QString date = formatMessageDate(message.date);
    m_date->setText(date);
    m_date->setAccessibleName(date);
    m_subject->setText(message.subject);
    m_subject->setAccessibleName(message.subject);
    m_replyGroup->setMessage(message);
    // The optimised look depends on whether optimizedHtml holds a value, not on its content.
    m_actionBar->setMessage(message, m_state.optimizing, m_state.optimizedHtml.has_value());

    const bool summary = hasText(message.aiSummary);
    m_summaryBlock->setVisible(summary);
    // Cleared when there is no summary, so the hidden label does not keep the text of an earlier
    // state.
    m_summary->setText(summary ? *message.aiSummary : QString());
    m_summary->setAccessibleName(m_summary->text());

    // A banner shown anew starts with its checkbox off.
    if (m_state.showBanner && !m_banner) {
        m_banner = new RemoteResourcesBannerView(this);
        // Only the checkbox value comes from the banner; the message is taken from the stored
        // state when the button is pressed.
        connect(m_banner, &RemoteResourcesBannerView::showImagesRequested, this,
                [this](bool remember) { Q_EMIT showImagesRequested(m_state.message, remember); });
        // The place is looked up through the card instead of being a fixed index, which puts the
        // banner directly above it.
        m_column->insertWidget(m_column->indexOf(m_card), m_banner);
    } else if (!m_state.showBanner && m_banner) {
        // Deleting it also takes it out of the column and makes m_banner null, so a later state
        // can create a fresh one.
        delete m_banner;
    }

    updateBody();
    // A body with text wins over an error: bodyError counts only while both bodies are missing or
    // empty. Without text, an error shows the error row, an unloaded body without an error shows
    // the loading row, and a loaded but empty body shows neither, leaving just the preview in the
    // card.
    const bool noBody = !hasText(message.textBody) && !hasText(message.htmlBody);
    const bool failed = noBody && m_state.bodyError.has_value();
    m_loadingRow->setVisible(!message.isBodyLoaded && noBody && !failed);
    m_bodyErrorRow->setVisible(failed);
    m_bodyErrorText->setText(failed ? *m_state.bodyError : QString());
    m_bodyErrorText->setAccessibleName(m_bodyErrorText->text());
    updateAttachments();
}

// Puts either the web view or the preview label into the card and deletes the other, so the two
// never stand there together.
void MessageDetailView::updateBody()
{
    const EmailMessage& message = m_state.message;
    if (hasText(message.htmlBody) || hasText(message.textBody)) {
        // The optimised HTML replaces the message's own only when the message has HTML. For a
        // text-only message the string stays empty even if optimizedHtml is set, and the text body
        // is handed over beside it.
        const QString html =
            hasText(message.htmlBody) ? m_state.optimizedHtml.value_or(*message.htmlBody) : QString();
        if (m_preview)
            delete m_preview;
        // An existing view is given the new content in place; one is created only when the card
        // held none, at first or after a preview.
        if (m_bodyView) {
            m_bodyView->setContent(html, message.textBody, m_state.showImages);
        } else {
            m_bodyView = new EmailBodyWebView(html, message.textBody, m_state.showImages, m_card);
            m_cardLayout->addWidget(m_bodyView);
        }
        return;
    }
    // Reached when a state without any body text follows one that had some: the card goes back to
    // the preview.
    if (m_bodyView)
        delete m_bodyView;
    if (!m_preview) {
        // The card is white in either appearance.
        m_preview = plainLabel({}, pixelFont(16), withOpacity(QColor(29, 29, 31), 0.55), m_card);
        m_preview->setObjectName(u"bodyPreview"_s);
        m_preview->setWordWrap(true);
        m_preview->setContentsMargins(20, 20, 20, 20);
        m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Equals the top and bottom margins of 20 each, so the card keeps some height even when
        // the preview is empty.
        m_preview->setMinimumHeight(40);
        m_cardLayout->addWidget(m_preview);
    }
    m_preview->setText(message.preview);
    m_preview->setAccessibleName(message.preview);
}

// Replaces the whole section when the list differs from the one last shown, and otherwise leaves
// the existing widget alone. m_attachmentsShown is false until the first run, so that run does not
// rely on comparing with the initial empty list.
void MessageDetailView::updateAttachments()
{
    const QList<EmailAttachment>& list = m_state.message.attachments;
    if (m_attachmentsShown && sameAttachments(list, m_shownAttachments))
        return;
    // Deleting a null pointer does nothing, so this also holds when no section exists. For an
    // empty list the function then stops, and attachments() returns null.
    delete m_attachments;
    m_shownAttachments = list;
    m_attachmentsShown = true;
    if (list.isEmpty())
        return;
    m_attachments = new AttachmentSectionView(list, this);
    connect(m_attachments, &AttachmentSectionView::previewRequested, this,
            &MessageDetailView::attachmentRequested);
    // Places the section right below the error row and above the closing stretch.
    m_column->insertWidget(m_column->indexOf(m_bodyErrorRow) + 1, m_attachments);
}

} // namespace tarno::mail
