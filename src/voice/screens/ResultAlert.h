#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

class QWidget;

namespace tarno::voice {

// The outcome alert of a management view: a title, the message and one
// "确定" button. Opened without a nested event loop; a new message replaces
// the one on screen.
class ResultAlert final
{
public:
    ResultAlert(QWidget* parent, QString titleKey, QString objectName);

    void show(const QString& message);
    bool isShown() const;
    QString message() const { return m_message; }
    QMessageBox* box() const;

private:
    QWidget* m_parent;
    QString m_titleKey;
    QString m_objectName;
    QString m_message;
    QPointer<QMessageBox> m_box;
};

} // namespace tarno::voice
