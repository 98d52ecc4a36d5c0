#include "settings/ModelPresenceCheck.h"

#include "preferences/UserPreferences.h"
#include "speech/ModelDownloader.h"

namespace tarno::settings {

ModelPresenceCheck::ModelPresenceCheck(preferences::UserPreferences& preferences, speech::ModelDownloader& downloader,
                                       QObject* parent)
    : QObject(parent), m_preferences(preferences), m_downloader(downloader)
{
}

void ModelPresenceCheck::start()
{
    m_isChecking = true;
    Q_EMIT changed();
    m_downloader.checkModelExistsAsync(this, [this](bool exists) {
        m_modelExists = exists;
        if (exists)
            m_preferences.setIsModelDownloaded(true);
        m_isChecking = false;
        Q_EMIT changed();
    });
}

} // namespace tarno::settings
