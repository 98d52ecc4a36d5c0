#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::settings {

class AIConfigurationModel;
class ServiceOptionButton;

// The wizard's fourth page: a provider and its key, stored at once as the
// default profile. onAPIKeyChanged hears whether the page has a usable
// configuration.
class AIConfigurationStep final : public QWidget
{
    Q_OBJECT

public:
    AIConfigurationStep(preferences::UserPreferences& preferences, std::function<void(bool)> onAPIKeyChanged,
                        QWidget* parent = nullptr);

    AIConfigurationModel& model() const { return *m_model; }
    QList<ServiceOptionButton*> tiles() const { return m_tiles; }
    QWidget* keySection() const { return m_keySection; }
    QLineEdit* keyField() const { return m_keyField; }
    QPushButton* applyLink() const { return m_link; }

    // Opens the DashScope key page; nothing for an address that is not https.
    static void openAPIKeyPage();

private:
    void refresh();

    preferences::UserPreferences& m_preferences;
    AIConfigurationModel* m_model = nullptr;
    QList<ServiceOptionButton*> m_tiles;
    QWidget* m_keySection = nullptr;
    QLineEdit* m_keyField = nullptr;
    QPushButton* m_link = nullptr;
};

} // namespace tarno::settings
