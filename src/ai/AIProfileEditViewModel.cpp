#include "ai/AIProfileEditViewModel.h"

#include "preferences/L10n.h"
#include "platform/Log.h"

namespace tarno::ai {

AIProfileEditViewModel::AIProfileEditViewModel(std::optional<AIServiceProfile> profile, QObject* parent)
    : QObject(parent), m_profile(std::move(profile))
{
    if (m_profile) {
        m_name = m_profile->name;
        m_protocolType = m_profile->protocolType;
        m_endpoint = m_profile->endpoint;
        m_apiKey = m_profile->apiKey;
        m_defaultModel = m_profile->defaultModel;
        m_timeout = m_profile->timeout;
    }
}

QString AIProfileEditViewModel::title() const
{
    return preferences::localized(m_profile ? u"编辑 AI 服务" : u"添加 AI 服务");
}

void AIProfileEditViewModel::setName(const QString& name)
{
    m_name = name;
    Q_EMIT changed();
}

void AIProfileEditViewModel::setProtocolType(AIProtocolType type)
{
    if (type == m_protocolType)
        return;
    const AIProtocolType old = m_protocolType;
    m_protocolType = type;
    const auto oldDefault = defaultEndpoint(old);
    if (m_endpoint.isEmpty() || (oldDefault && m_endpoint == *oldDefault))
        m_endpoint = defaultEndpointOrEmpty(type);
    const QStringList models = ai::recommendedModels(type);
    if (m_defaultModel.isEmpty() || !models.contains(m_defaultModel))
        m_defaultModel = models.isEmpty() ? QString() : models.first();
    Q_EMIT changed();
}

void AIProfileEditViewModel::setEndpoint(const QString& endpoint)
{
    m_endpoint = endpoint;
    Q_EMIT changed();
}

void AIProfileEditViewModel::setApiKey(const QString& key)
{
    m_apiKey = key;
    Q_EMIT changed();
}

void AIProfileEditViewModel::setDefaultModel(const QString& model)
{
    m_defaultModel = model;
    Q_EMIT changed();
}

void AIProfileEditViewModel::setTimeout(double seconds)
{
    m_timeout = seconds;
    Q_EMIT changed();
}

void AIProfileEditViewModel::fillMissingDefaults()
{
    if (m_endpoint.isEmpty())
        m_endpoint = defaultEndpointOrEmpty(m_protocolType);
    if (m_defaultModel.isEmpty())
        m_defaultModel = firstRecommendedModel(m_protocolType);
    Q_EMIT changed();
}

bool AIProfileEditViewModel::endpointEditable() const
{
    return m_protocolType != AIProtocolType::vashIM;
}

QString AIProfileEditViewModel::endpointDisplay() const
{
    return m_endpoint.isEmpty() ? defaultEndpointOrEmpty(m_protocolType) : m_endpoint;
}

bool AIProfileEditViewModel::showsKeyField() const
{
    return m_protocolType != AIProtocolType::ollama;
}

bool AIProfileEditViewModel::showsKeyPageLink() const
{
    return m_protocolType == AIProtocolType::dashScope;
}

QString AIProfileEditViewModel::connectionFooter() const
{
    switch (m_protocolType) {
    case AIProtocolType::vashIM:
        return preferences::localized(u"Vash.IM 使用固定的 API Endpoint，只需填写 API Key。");
    case AIProtocolType::gemini:
        return preferences::localized(u"Gemini 默认使用官方 Endpoint，可以自定义修改。");
    default:
        return preferences::localized(u"配置 API 连接参数，确保服务可以正常访问。");
    }
}

QStringList AIProfileEditViewModel::recommendedModels() const
{
    return ai::recommendedModels(m_protocolType);
}

QString AIProfileEditViewModel::timeoutText() const
{
    return preferences::localizedFormat(u"%@ 秒", {QString::number(m_timeout, 'f', 1)});
}

bool AIProfileEditViewModel::isSaveDisabled() const
{
    return m_name.isEmpty() || (m_protocolType != AIProtocolType::ollama && m_apiKey.isEmpty());
}

AIServiceProfile AIProfileEditViewModel::save() const
{
    AIServiceProfile p;
    p.id = m_profile ? m_profile->id : QUuid::createUuid();
    const auto detail = [](const QString& line) { logText(QStringLiteral("  - ") + line); };
    logLine(u"🔍", u"AIProfileEditView", u"保存按钮点击");
    detail(QStringLiteral("是编辑模式: ") + logFlag(m_profile.has_value()));
    detail(QStringLiteral("Profile ID: ") + uuidText(p.id));
    detail(QStringLiteral("原始 Profile ID: ") +
           (m_profile ? uuidText(m_profile->id) : QStringLiteral("无")));
    p.name = m_name;
    p.protocolType = m_protocolType;
    p.endpoint =
        m_protocolType == AIProtocolType::vashIM ? defaultEndpointOrEmpty(m_protocolType) : m_endpoint;
    p.apiKey = m_apiKey;
    p.defaultModel = m_defaultModel.isEmpty() ? firstRecommendedModel(m_protocolType) : m_defaultModel;
    p.timeout = m_timeout;
    p.isDefault = m_profile ? m_profile->isDefault : false;
    p.createdAt = m_profile ? m_profile->createdAt : Timestamp::now();
    p.updatedAt = Timestamp::now();
    detail(QStringLiteral("新 Profile ID: ") + uuidText(p.id));
    detail(QStringLiteral("Profile Name: ") + p.name);
    return p;
}

QUrl AIProfileEditViewModel::dashScopeKeyPage()
{
    return QUrl(QStringLiteral("https://bailian.console.aliyun.com/?tab=model#/api-key"));
}

} // namespace tarno::ai
