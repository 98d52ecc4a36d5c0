#pragma once

#include <QString>
#include <QUrl>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::expense {

// The expense settings kept in the defaults store.
struct ExpenseSetting
{
    const char* key;
    QString (*defaultValue)();
};

// "receiptVisionBaseURL": where receipts go, "https://" + the DashScope
// host by default.
extern const ExpenseSetting kReceiptVisionBaseURL;

// The base from the defaults (a blank or missing value is the default) with
// "/compatible-mode/v1/chat/completions"; invalid when it forms no URL.
QUrl receiptVisionURL(const platform::DefaultsStore& defaults);

} // namespace tarno::expense
