#pragma once

#include <QObject>

namespace tarno::meeting {

// The signals of the meeting stores (a template cannot declare them).
class RecordListSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // After records() changed.
    void recordsChanged();
    // Once the stored list was read and merged.
    void loaded();
};

} // namespace tarno::meeting
