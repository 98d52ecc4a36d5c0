#pragma once

#include "platform/FileStamp.h"
#include "speech/ModelFiles.h"
#include "speech/RecognitionPipeline.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace tarno::speech {

// Watches a models folder while started: a model, token table or statistics
// put in, replaced or removed is noticed within a second (once the file has
// stopped growing), and the folder is looked at again off the GUI thread.
// GUI thread.
class ModelFolderWatch final : public QObject
{
    Q_OBJECT

public:
    // The folder is asked for at every look, so a changed setting counts.
    ModelFolderWatch(std::function<QString()> folder, RecognizerConfig config, QObject* parent = nullptr);
    ~ModelFolderWatch() override;

    // Looks at once, then keeps watching until stop().
    void start();
    void stop();
    // Looks again now, whatever the files' stamps say.
    void refresh();

    QString folder() const { return m_folder(); }
    // None until the first look has finished.
    const std::optional<ModelFolderState>& state() const { return m_state; }
    bool isReady() const { return m_state && m_state->ready; }
    bool isLooking() const { return m_looking; }

Q_SIGNALS:
    // A look finished (its answer may equal the last one).
    void looked();
    // The answer differs from the last one.
    void stateChanged();

private:
    using Stamps = QList<std::optional<platform::FileStamp>>;
    Stamps stamps(const QString& folder) const;
    void poll();
    void look(const QString& folder, const Stamps& stamps);

    std::function<QString()> m_folder;
    RecognizerConfig m_config;
    QTimer m_timer;
    std::optional<ModelFolderState> m_state;
    bool m_looking = false;
    bool m_lookAgain = false;
    QString m_lookedFolder;
    Stamps m_lookedStamps;
    // The stamps of the previous tick: a look waits until they hold still.
    Stamps m_lastStamps;
};

} // namespace tarno::speech
