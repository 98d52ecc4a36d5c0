#pragma once

#include <QObject>
#include <QString>

namespace tarno::settings {

class OnboardingModel;

// The model page's own state: editing the download address. The download
// state itself belongs to the wizard (OnboardingModel).
class ModelDownloadStepModel final : public QObject
{
    Q_OBJECT

public:
    explicit ModelDownloadStepModel(OnboardingModel& wizard, QObject* parent = nullptr);

    OnboardingModel& wizard() const { return m_wizard; }
    bool isEditingURL() const { return m_isEditingURL; }
    QString editedURL() const { return m_editedURL; }
    void setEditedURL(const QString& text) { m_editedURL = text; }

    void edit();
    void cancel();
    // Stores the edited text exactly as typed.
    void save();

Q_SIGNALS:
    void editingChanged();

private:
    OnboardingModel& m_wizard;
    bool m_isEditingURL = false;
    QString m_editedURL;
};

} // namespace tarno::settings
