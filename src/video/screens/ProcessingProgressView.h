#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace tarno::video {

// A running job's status line, its truncated percentage and a bar.
class ProcessingProgressView final : public QWidget
{
    Q_OBJECT

public:
    ProcessingProgressView(double progress, const QString& status, QWidget* parent = nullptr);

    void setProgress(double progress, const QString& status);

private:
    QLabel* m_status;
    QLabel* m_percent;
    QProgressBar* m_bar;
};

} // namespace tarno::video
