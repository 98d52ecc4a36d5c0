#pragma once

#include <QWidget>

class QCheckBox;
class QPlainTextEdit;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::settings {

// The "邮箱" tab: the mail client's nine switches and the auto-reply text.
class EmailSettingsTab final : public QWidget
{
    Q_OBJECT

public:
    explicit EmailSettingsTab(preferences::UserPreferences& preferences, QWidget* parent = nullptr);

    // The switch labelled text, or null.
    QCheckBox* toggle(const QString& text) const;
    QPlainTextEdit* templateEditor() const { return m_template; }

private:
    void refresh();

    preferences::UserPreferences& m_preferences;
    QList<QCheckBox*> m_toggles;
    QList<std::function<bool()>> m_reads;
    QPlainTextEdit* m_template = nullptr;
};

} // namespace tarno::settings
