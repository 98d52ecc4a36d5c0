#pragma once

#include <QWidget>

namespace tarno::mail {

// The detail column while no message is selected.
class EmptyDetailView final : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyDetailView(QWidget* parent = nullptr);
};

} // namespace tarno::mail
