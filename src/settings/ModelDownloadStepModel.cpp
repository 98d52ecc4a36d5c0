/*
 * Keeps a draft of the download address apart from the stored preference: edit() loads it, save()
 * writes it back, and both, like cancel(), end with editingChanged.
 */
#include "settings/ModelDownloadStepModel.h"

#include "preferences/UserPreferences.h"
#include "settings/OnboardingModel.h"

namespace tarno::settings {

ModelDownloadStepModel::ModelDownloadStepModel(OnboardingModel& wizard, QObject* parent)
    : QObject(parent), m_wizard(wizard)
{
}

void ModelDownloadStepModel::edit()
{
    m_editedURL = m_wizard.preferences().modelDownloadURL();
    m_isEditingURL = true;
    Q_EMIT editingChanged();
}

void ModelDownloadStepModel::cancel()
{
    m_isEditingURL = false;
    // Drops the typed text, so editedURL() gives the stored address again.
    m_editedURL = m_wizard.preferences().modelDownloadURL();
    Q_EMIT editingChanged();
}

void ModelDownloadStepModel::save()
{
    m_wizard.preferences().setModelDownloadURL(m_editedURL);
    m_isEditingURL = false;
    Q_EMIT editingChanged();
}

} // namespace tarno::settings
