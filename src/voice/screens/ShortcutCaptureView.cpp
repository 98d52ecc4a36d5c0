#include "voice/screens/ShortcutCaptureView.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "voice/ShortcutKeys.h"
#include "voice/screens/KeyBadge.h"
#include "voice/screens/VoiceStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::voice {
namespace {

// The "not set" plate: the text on the faint fill, monospaced.
class NotSetLabel final : public QLabel
{
public:
    explicit NotSetLabel(QWidget* parent) : QLabel(preferences::localized(u"not.set"), parent)
    {
        setObjectName(QStringLiteral("shortcutNotSet"));
        setTextFormat(Qt::PlainText);
        QFont mono = voiceFont(font(), 13);
        mono.setStyleHint(QFont::Monospace);
        mono.setFamily(QStringLiteral("monospace"));
        setFont(mono);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, tertiaryColor(p));
        setPalette(p);
        setContentsMargins(12, 6, 12, 6);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(quaternaryFill(palette()));
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

ShortcutCaptureView::ShortcutCaptureView(preferences::UserPreferences& preferences, QWidget* parent)
    : ShortcutCaptureView(
          preferences,
          [&preferences](quint16 keyCode, quint64 modifiers) {
              preferences.setVoiceInputShortcutKeyCode(keyCode);
              preferences.setVoiceInputShortcutModifiers(static_cast<quint32>(modifiers));
          },
          parent)
{
}

ShortcutCaptureView::ShortcutCaptureView(preferences::UserPreferences& preferences, ShortcutCapture::Writer write,
                                         QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_capture(std::move(write))
{
    setObjectName(QStringLiteral("shortcutCaptureView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* current = new QHBoxLayout;
    current->addWidget(plainLabel(preferences::localized(u"current.shortcut"), voiceFont(font(), 13),
                                  secondaryColor(palette()), this));
    current->addStretch(1);
    m_badges = new QHBoxLayout;
    m_badges->setSpacing(4);
    current->addLayout(m_badges);
    column->addLayout(current);

    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("shortcutCaptureButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setFont(voiceFont(font(), 13));
    connect(m_button, &QPushButton::clicked, this, [this] { m_capture.toggle(); });
    column->addWidget(m_button);

    m_hint = new QWidget(this);
    auto* hint = new QHBoxLayout(m_hint);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(6);
    auto* info = new QLabel(m_hint);
    info->setPixmap(
        voiceSymbolPixmap(QStringLiteral("info.circle.fill"), systemOrange(), 12, devicePixelRatioF()));
    hint->addWidget(info);
    hint->addWidget(plainLabel(preferences::localized(u"shortcut.capture.press.hint"), voiceFont(font(), 11),
                               secondaryColor(palette()), m_hint));
    hint->addStretch(1);
    column->addWidget(m_hint);

    connect(&m_capture, &ShortcutCapture::capturingChanged, this, [this] { refreshCapturing(); });
    connect(&m_preferences, &preferences::UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key == u"voiceInputShortcutKeyCode" || key == u"voiceInputShortcutModifiers")
            refreshShortcut();
    });
    refreshShortcut();
    refreshCapturing();
}

void ShortcutCaptureView::refreshShortcut()
{
    while (QLayoutItem* item = m_badges->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const quint16 keyCode = m_preferences.voiceInputShortcutKeyCode();
    // Key code 0 stands for no shortcut, also for the A key it names.
    if (keyCode == 0) {
        m_badges->addWidget(new NotSetLabel(this));
        return;
    }
    for (const QString& key : shortcutKeyParts(keyCode, m_preferences.voiceInputShortcutModifiers()))
        m_badges->addWidget(new KeyBadge(key, this));
}

void ShortcutCaptureView::refreshCapturing()
{
    const bool capturing = m_capture.isCapturing();
    const QColor tint = capturing ? systemRed() : accentColor(palette());
    m_button->setText(preferences::localized(capturing ? u"shortcut.capture.stop" : u"shortcut.capture.click"));
    m_button->setIcon(voiceSymbolIcon(
        capturing ? QStringLiteral("stop.circle.fill") : QStringLiteral("keyboard"), tint, 13));
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 10px 0; }")
            .arg(cssColor(tint), cssColor(withAlpha(tint, 0.1)), cssColor(withAlpha(tint, 0.3))));
    m_hint->setVisible(capturing);
}

QStringList ShortcutCaptureView::shownShortcut() const
{
    QStringList texts;
    for (int i = 0; i < m_badges->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(m_badges->itemAt(i)->widget()))
            texts << label->text();
    }
    return texts;
}

bool ShortcutCaptureView::isHintShown() const
{
    return !m_hint->isHidden();
}

} // namespace tarno::voice
