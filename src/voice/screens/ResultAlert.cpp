#include "voice/screens/ResultAlert.h"

#include "preferences/L10n.h"

#include <QMessageBox>
#include <QPushButton>

namespace tarno::voice {

ResultAlert::ResultAlert(QWidget* parent, QString titleKey, QString objectName)
    : m_parent(parent), m_titleKey(std::move(titleKey)), m_objectName(std::move(objectName))
{
}

void ResultAlert::show(const QString& message)
{
    m_message = message;
    if (!m_box) {
        m_box = new QMessageBox(m_parent);
        m_box->setObjectName(m_objectName);
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setWindowTitle(preferences::localized(m_titleKey));
        m_box->setText(preferences::localized(m_titleKey));
        m_box->setTextFormat(Qt::PlainText);
        m_box->addButton(preferences::localized(u"确定"), QMessageBox::RejectRole);
    }
    m_box->setInformativeText(message);
    m_box->open();
}

QMessageBox* ResultAlert::box() const
{
    return m_box;
}

bool ResultAlert::isShown() const
{
    return m_box && m_box->isVisible();
}

} // namespace tarno::voice
