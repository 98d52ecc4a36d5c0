#include "voice/screens/VoiceInputHistoryRow.h"

#include "preferences/L10n.h"
#include "platform/TimeScale.h"
#include "voice/VoiceInputHistory.h"
#include "voice/screens/VoiceStyle.h"
#include "preferences/InterfaceDates.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::voice {
namespace {
constexpr int kCopyMarkMs = 1500;
} // namespace

VoiceInputHistoryRow::VoiceInputHistoryRow(const VoiceInputHistoryItem& item, VoiceInputHistory& history,
                                           QWidget* parent)
    : QFrame(parent), m_item(item), m_history(history)
{
    setObjectName(QStringLiteral("voiceInputHistoryRow"));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);

    auto* timeColumn = new QWidget(this);
    timeColumn->setFixedWidth(65);
    auto* times = new QVBoxLayout(timeColumn);
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(2);
    m_time = plainLabel(preferences::interfaceLocale().toString(item.timestamp.toLocalTime().time(), QLocale::ShortFormat),
                        voiceFont(font(), 11), secondaryColor(palette()), timeColumn);
    m_time->setAlignment(Qt::AlignRight);
    times->addWidget(m_time);
    if (item.duration > 0) {
        m_duration = plainLabel(QString::asprintf("%.1fs", item.duration), voiceFont(font(), 10),
                                tertiaryColor(palette()), timeColumn);
        m_duration->setAlignment(Qt::AlignRight);
        times->addWidget(m_duration);
    }
    times->addStretch(1);
    row->addWidget(timeColumn, 0, Qt::AlignTop);

    auto* text = plainLabel(item.text, voiceFont(font(), 13), palette().color(QPalette::WindowText), this);
    text->setObjectName(QStringLiteral("historyText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A wrapping label says its height follows its width through this flag;
    // a policy set without it leaves the row at a guessed height.
    QSizePolicy textPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    textPolicy.setHeightForWidth(true);
    text->setSizePolicy(textPolicy);
    // Its height follows the width it gets; the minimum a wrapped label
    // reports is that of its narrowest form, which would stretch every row.
    text->setMinimumSize(1, 1);
    row->addWidget(text, 1, Qt::AlignTop);

    auto* buttons = new QWidget(this);
    buttons->setFixedWidth(52);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(6);
    m_copy = new QToolButton(buttons);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_delete = new QToolButton(buttons);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    for (QToolButton* button : {m_copy, m_delete}) {
        button->setAutoRaise(true);
        button->setFixedSize(20, 20);
        button->setIconSize(QSize(12, 12));
        buttonRow->addWidget(button);
    }
    row->addWidget(buttons, 0, Qt::AlignTop);

    connect(m_copy, &QToolButton::clicked, this, &VoiceInputHistoryRow::copy);
    connect(m_delete, &QToolButton::clicked, this, [this] { m_history.deleteItem(m_item); });
    refreshButtons();
}

void VoiceInputHistoryRow::refreshButtons()
{
    // Invisible and not clickable unless the pointer is over the row.
    const QColor copyColor = m_copySuccess ? systemGreen() : systemBlue();
    m_copy->setIcon(m_hovered ? voiceSymbolIcon(m_copySuccess ? QStringLiteral("checkmark.circle.fill")
                                                              : QStringLiteral("doc.on.doc"),
                                                copyColor, 12)
                              : QIcon());
    m_copy->setToolTip(preferences::localized(m_copySuccess ? u"copied" : u"copy"));
    m_delete->setIcon(m_hovered ? voiceSymbolIcon(QStringLiteral("trash"), systemRed(), 12) : QIcon());
    m_delete->setToolTip(preferences::localized(u"delete"));
    m_copy->setEnabled(m_hovered);
    m_delete->setEnabled(m_hovered);
}

void VoiceInputHistoryRow::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    refreshButtons();
    update();
}

void VoiceInputHistoryRow::copy()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(m_item.text);
    }
    m_copySuccess = true;
    refreshButtons();
    // Each click resets its own mark; a later click does not postpone it.
    QTimer::singleShot(platform::TimeScale::scaled(kCopyMarkMs), this, [this] {
        m_copySuccess = false;
        refreshButtons();
    });
}

void VoiceInputHistoryRow::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QFrame::enterEvent(event);
}

void VoiceInputHistoryRow::leaveEvent(QEvent* event)
{
    setHovered(false);
    QFrame::leaveEvent(event);
}

void VoiceInputHistoryRow::paintEvent(QPaintEvent* event)
{
    if (m_hovered) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QColor secondary = secondaryColor(palette());
        painter.fillPath(path, withAlpha(secondary, 0.1));
        painter.setPen(QPen(withAlpha(secondary, 0.2), 1));
        painter.drawPath(path);
    }
    QFrame::paintEvent(event);
}

} // namespace tarno::voice
