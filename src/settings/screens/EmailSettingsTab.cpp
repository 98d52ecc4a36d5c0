/*
 * Binds a column of check boxes and one text editor to UserPreferences, with no save step: an edit
 * is stored as it happens. The switches are described by rows of texts and member-function
 * pointers, from which the constructor makes a box, a write connection and a reader. m_toggles and
 * m_reads grow together, so index i in one belongs to index i in the other. Stored values return
 * through settingChanged, which runs refresh() for keys that begin with "email".
 */
#include "settings/screens/EmailSettingsTab.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarno::settings {

using preferences::localized;
using preferences::UserPreferences;

EmailSettingsTab::EmailSettingsTab(UserPreferences& preferences, QWidget* parent)
    : QWidget(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("emailSettingsTab"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 16, 20, 16);
    page->setSpacing(16);

    // One row per check box. The getter and setter are given as member pointers, so the section
    // lambda can serve them without knowing any single setting.
    struct Switch
    {
        const char16_t* label;
        const char16_t* tooltip;
        bool (UserPreferences::*read)() const;
        void (UserPreferences::*write)(bool);
    };
    const auto section = [&](const char16_t* header, std::initializer_list<Switch> switches) {
        auto* group = new QGroupBox(localized(header), this);
        auto* column = new QVBoxLayout(group);
        for (const Switch& s : switches) {
            auto* box = new QCheckBox(localized(s.label), group);
            box->setAccessibleName(box->text());
            box->setToolTip(localized(s.tooltip));
            // Copied out of the row because the lambdas below outlive the initializer list that
            // holds s.
            const auto read = s.read;
            const auto write = s.write;
            connect(box, &QCheckBox::toggled, this, [this, write](bool on) { (m_preferences.*write)(on); });
            m_toggles << box;
            // Has to be appended in step with the box above, or refresh() would show one setting's
            // value in another's box.
            m_reads << [this, read] { return (m_preferences.*read)(); };
            column->addWidget(box);
        }
        page->addWidget(group);
        return column;
    };
    section(u"通知", {{u"启用新邮件通知", u"收到新邮件时显示系统通知", &UserPreferences::emailNotificationsEnabled,
                       &UserPreferences::setEmailNotificationsEnabled}});
    section(u"显示", {{u"显示附件", u"在邮件列表中显示附件信息", &UserPreferences::emailShowAttachments,
                       &UserPreferences::setEmailShowAttachments},
                      {u"显示图片", u"在邮件正文中显示图片（默认关闭以保护隐私）", &UserPreferences::emailShowImages,
                       &UserPreferences::setEmailShowImages}});
    // The returned column lets the template editor sit in the same group, under the switch that
    // shows and hides it.
    QVBoxLayout* autoReply =
        section(u"自动回复", {{u"启用自动回复", u"收到新邮件时自动发送回复（排除no-reply地址）",
                               &UserPreferences::emailAutoReplyEnabled, &UserPreferences::setEmailAutoReplyEnabled}});
    m_template = new QPlainTextEdit(this);
    m_template->setObjectName(QStringLiteral("autoReplyTemplate"));
    m_template->setFixedHeight(100);
    m_template->setToolTip(localized(u"自动回复模板"));
    m_template->setAccessibleName(localized(u"自动回复模板"));
    // The stored text goes in before textChanged is connected, so loading it does not write it
    // back. refresh() changes the editor's visibility but not its text, so storing a keystroke
    // does not move the cursor.
    m_template->setPlainText(m_preferences.emailAutoReplyTemplate());
    connect(m_template, &QPlainTextEdit::textChanged, this,
            [this] { m_preferences.setEmailAutoReplyTemplate(m_template->toPlainText()); });
    autoReply->addWidget(m_template);
    section(u"读回执", {{u"发送读回执", u"阅读邮件时发送已读回执（默认关闭以保护隐私）",
                         &UserPreferences::emailReadReceiptEnabled, &UserPreferences::setEmailReadReceiptEnabled}});
    section(u"AI功能",
            {{u"智能标签", u"使用AI自动为邮件生成标签", &UserPreferences::emailAISmartTaggingEnabled,
              &UserPreferences::setEmailAISmartTaggingEnabled},
             {u"AI摘要", u"使用AI生成邮件摘要", &UserPreferences::emailAISummaryEnabled,
              &UserPreferences::setEmailAISummaryEnabled},
             {u"优先级检测", u"使用AI自动检测邮件优先级", &UserPreferences::emailAIPriorityDetectionEnabled,
              &UserPreferences::setEmailAIPriorityDetectionEnabled}});
    page->addStretch(1);
    connect(&m_preferences, &UserPreferences::settingChanged, this, [this](const QString& key) {
        if (key.startsWith(u"email"))
            refresh();
    });
    refresh();
}

void EmailSettingsTab::refresh()
{
    for (qsizetype i = 0; i < m_toggles.size(); ++i) {
        // Without the blocker, setChecked() would emit toggled and write the value just read back
        // into the preferences.
        const QSignalBlocker block(m_toggles[i]);
        m_toggles[i]->setChecked(m_reads[i]());
    }
    m_template->setVisible(m_preferences.emailAutoReplyEnabled());
}

// Compares with the text shown, so the argument has to be the localized label; the first match
// wins.
QCheckBox* EmailSettingsTab::toggle(const QString& text) const
{
    for (QCheckBox* box : m_toggles) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

} // namespace tarno::settings
