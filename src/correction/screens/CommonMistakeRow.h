#pragma once

#include "correction/CommonMistake.h"

#include <QWidget>

#include <functional>

class QToolButton;
class QVariantAnimation;

namespace tarno::correction {

// One entry of the dictionary list: the pair, its counts and, while the
// pointer is over the row, its edit and delete buttons.
class CommonMistakeRow final : public QWidget
{
    Q_OBJECT

public:
    CommonMistakeRow(CommonMistake mistake, std::function<void()> onEdit, std::function<void()> onDelete,
                     QWidget* parent = nullptr);

    const CommonMistake& mistake() const { return m_mistake; }
    bool isHovered() const { return m_isHovered; }
    QToolButton* editButton() const { return m_edit; }
    QToolButton* deleteButton() const { return m_delete; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);

    CommonMistake m_mistake;
    std::function<void()> m_onEdit;
    std::function<void()> m_onDelete;
    bool m_isHovered = false;
    qreal m_highlight = 0; // 0..1, animated
    QVariantAnimation* m_animation = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_delete = nullptr;
};

} // namespace tarno::correction
