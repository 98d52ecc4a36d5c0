#pragma once

#include "voice/ClipboardAccess.h"

#include <QObject>

namespace tarno::voice {

// The clipboard through QGuiApplication::clipboard(). Our process owns the
// text it sets and must live until the target has read it.
class QtClipboardAccess final : public QObject, public ClipboardAccess
{
    Q_OBJECT

public:
    explicit QtClipboardAccess(QObject* parent = nullptr);

    std::optional<QString> text() override;
    void clear() override;
    bool setText(const QString& text) override;
    int changeCount() override { return m_changes; }

private:
    int m_changes = 0;
};

} // namespace tarno::voice
