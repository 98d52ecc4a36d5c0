/*
 * Lays out the voice settings as a scrolling column of titled group boxes, one for the shortcut
 * and one for the history records. The section helper builds each box around a ready-made widget.
 */
#include "voice/screens/VoiceSettingsPage.h"

#include "preferences/L10n.h"
#include "voice/screens/HistoryRecordManagementView.h"
#include "voice/screens/ShortcutCaptureView.h"
#include "voice/screens/VoiceStyle.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarno::voice {
namespace {

// Adding content to the box's layout makes the box its parent, so it may be passed in without one,
// as the history view is. An empty footer adds no label.
QGroupBox* section(const QString& title, QWidget* content, const QString& footer, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(content);
    if (!footer.isEmpty()) {
        QLabel* note = plainLabel(footer, captionFont(box->font()), secondaryColor(box->palette()), box);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    return box;
}

} // namespace

VoiceSettingsPage::VoiceSettingsPage(preferences::UserPreferences& preferences, VoiceInputHistory& history,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("voiceSettingsPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the scroll area, which the wrapping footer needs to
    // break its lines.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(16);
    column->addWidget(section(preferences::localized(u"global.shortcut"),
                              new ShortcutCaptureView(preferences, content), QString(), content));
    column->addWidget(section(preferences::localized(u"历史记录"), new HistoryRecordManagementView(history),
                              preferences::localized(u"管理语音输入历史记录"), content));
    // Takes up the spare height, so the boxes stay together at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

} // namespace tarno::voice
