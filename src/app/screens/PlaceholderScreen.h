#pragma once

#include <QWidget>

namespace tarno::app {

// Stands in for a feature whose screen is not there yet: its name, centred.
class PlaceholderScreen final : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderScreen(const QString& title, QWidget* parent = nullptr);
};

} // namespace tarno::app
