#pragma once

#include "ai/AIServiceProfile.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarno::ai {

// The profile editor sheet: every field as local state, defaults filled in
// from the protocol's table, one complete new profile built on save.
class AIProfileEditViewModel final : public QObject
{
    Q_OBJECT

public:
    // None edits a new profile.
    explicit AIProfileEditViewModel(std::optional<AIServiceProfile> profile, QObject* parent = nullptr);

    bool isEditing() const { return m_profile.has_value(); }
    QString title() const;

    QString name() const { return m_name; }
    void setName(const QString& name);
    AIProtocolType protocolType() const { return m_protocolType; }
    // Runs the protocol change rules when the type differs.
    void setProtocolType(AIProtocolType type);
    QString endpoint() const { return m_endpoint; }
    void setEndpoint(const QString& endpoint);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString& key);
    QString defaultModel() const { return m_defaultModel; }
    void setDefaultModel(const QString& model);
    double timeout() const { return m_timeout; }
    void setTimeout(double seconds);

    // Each time the sheet shows: empty endpoint and model take the type's.
    void fillMissingDefaults();

    bool endpointEditable() const;
    // What the read-only Vash.IM line shows.
    QString endpointDisplay() const;
    bool showsKeyField() const;
    bool showsKeyPageLink() const;
    QString connectionFooter() const;
    QStringList recommendedModels() const;
    QString timeoutText() const;
    bool isSaveDisabled() const;
    // The profile to hand to the save callback.
    AIServiceProfile save() const;

    // The DashScope console page where keys are made.
    static QUrl dashScopeKeyPage();

Q_SIGNALS:
    void changed();

private:
    std::optional<AIServiceProfile> m_profile;
    QString m_name;
    AIProtocolType m_protocolType = AIProtocolType::ollama;
    QString m_endpoint;
    QString m_apiKey;
    QString m_defaultModel;
    double m_timeout = 30.0;
};

} // namespace tarno::ai
