#include "expense/ExpenseSettings.h"

#include "ai/AIProtocolType.h"
#include "platform/DefaultsStore.h"

namespace tarno::expense {

const ExpenseSetting kReceiptVisionBaseURL{
    "receiptVisionBaseURL", [] { return QStringLiteral("https://") + ai::dashScopeHost(); }};

QUrl receiptVisionURL(const platform::DefaultsStore& defaults)
{
    QString base = defaults.stringValue(QString::fromLatin1(kReceiptVisionBaseURL.key)).value_or(QString()).trimmed();
    if (base.isEmpty())
        base = kReceiptVisionBaseURL.defaultValue();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/compatible-mode/v1/chat/completions"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return {};
    return url;
}

} // namespace tarno::expense
