#pragma once

#include <QWidget>

class QToolButton;

namespace tarno::video {

// A collapsible section: a header button with a chevron, a symbol and a
// title over a content widget. Collapsed when made.
class DisclosureGroup final : public QWidget
{
    Q_OBJECT

public:
    DisclosureGroup(const QString& symbol, const QString& title, QWidget* content, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QToolButton* header() const { return m_header; }
    QWidget* content() const { return m_content; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    void refresh();

    QString m_symbol;
    QToolButton* m_header;
    QWidget* m_content;
    bool m_expanded = false;
};

} // namespace tarno::video
