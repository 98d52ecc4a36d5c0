#pragma once

#include <QLabel>
#include <QString>

namespace tarno::richtext {

// A whole-line Markdown link: its label, blue and underlined, selectable with
// the mouse; a click opens the target, the context menu copies or opens it.
class LinkLabel final : public QLabel
{
    Q_OBJECT
public:
    LinkLabel(QString text, QString url, QWidget* parent = nullptr);

    const QString& url() const { return m_url; }
    void open() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString m_url;
    bool m_pressed = false;
    QPoint m_pressPosition;
};

} // namespace tarno::richtext
