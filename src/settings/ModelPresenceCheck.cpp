/*
 * Asks the folder watch for a new look and takes the answer from its looked signal, not from
 * start() itself.
 */
#include "settings/ModelPresenceCheck.h"

#include "preferences/UserPreferences.h"
#include "speech/ModelFolderWatch.h"

namespace tarno::settings {

ModelPresenceCheck::ModelPresenceCheck(preferences::UserPreferences& preferences, speech::ModelFolderWatch& watch,
                                       QObject* parent)
    : QObject(parent), m_preferences(preferences), m_watch(watch)
{
    connect(&m_watch, &speech::ModelFolderWatch::looked, this, [this] {
        m_modelExists = m_watch.isReady();
        if (*m_modelExists)
            m_preferences.setIsModelDownloaded(true);
        m_isChecking = false;
        Q_EMIT changed();
    });
}

void ModelPresenceCheck::start()
{
    // Set before refresh(), so that even an answer delivered within that call clears the flag
    // afterwards.
    m_isChecking = true;
    Q_EMIT changed();
    m_watch.refresh();
}

} // namespace tarno::settings
