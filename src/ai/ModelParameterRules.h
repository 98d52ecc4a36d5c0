#pragma once

#include "ai/AIProtocolType.h"
#include "ai/AIServiceProfile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarno::ai {

struct AIPreparedRequest;
enum class AIRequestForm;

// Which sampling and length parameters a request to one model may carry.
struct ModelParameters
{
    // "temperature", "top_p" and "top_k" (Gemini's "topP", "topK").
    bool sampling = true;
    enum class Length
    {
        // The form's own key: "max_tokens", "num_predict", "maxOutputTokens".
        formKey,
        // "max_completion_tokens" in place of "max_tokens".
        completionTokens,
        // No length limit at all: the provider's own.
        none,
    } length = Length::formKey;
};

// The one place that decides, per provider kind and model, which sampling and
// length parameters go out: what the providers' model documents say, then
// what a provider refused during this run (kept per profile and model, for
// relays and custom endpoints and for models whose rules change).
class ModelParameterRules final
{
public:
    // OpenAI's reasoning models: the GPT-5 family but its "-chat" models, and
    // the o-series.
    static bool isOpenAIReasoningModel(const QString& model);
    // Claude's models that take no sampling parameters: Opus 4.7 and later,
    // and the Claude 5 family.
    static bool claudeRefusesSampling(const QString& model);

    // What the provider documents for a model of this kind (OpenAI's
    // reasoning-models guide, Anthropic's model migration guides); other
    // kinds and models keep every parameter.
    static ModelParameters documented(AIProtocolType kind, const QString& model);
    // The documented rules with what this run learnt for the profile and model.
    static ModelParameters effective(const AIServiceProfile& profile, const QString& model);

    // Makes a built request one its model takes: notes the profile and model
    // it is for, and leaves out or renames what the model refuses.
    static void conform(AIPreparedRequest& request, const AIServiceProfile& profile, const QString& model);

    // The parameter a 400 reply's body says the model refuses, as the
    // provider names it: OpenAI's "param" with the code
    // "unsupported_parameter" or "unsupported_value", Anthropic's "`x` is
    // deprecated for this model".
    static std::optional<QString> refusedParameter(const QByteArray& replyBody);

    // The request's body without the refused parameter (or with
    // "max_completion_tokens" for "max_tokens"), when the request carries it
    // and a retry can do without it; the refusal is remembered for the
    // request's profile and model and logged the first time. `alreadyEased`
    // holds the groups (sampling, length) eased in this exchange, and gains
    // this one: each is eased once.
    struct Eased
    {
        bool sampling = false;
        bool length = false;
    };
    static std::optional<QJsonObject> easedBody(const AIPreparedRequest& request, const QString& parameter,
                                                Eased& alreadyEased);
};

} // namespace tarno::ai
