#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarno::test {

// The lines a child process writes to its standard output, gathered as they
// arrive while the event loop runs. The process must outlive this object.
class ProcessLines final
{
public:
    explicit ProcessLines(QProcess& process);
    ~ProcessLines();
    ProcessLines(const ProcessLines&) = delete;
    ProcessLines& operator=(const ProcessLines&) = delete;

    const QStringList& lines() const { return m_lines; }
    QString joined() const { return m_lines.join(u'\n'); }
    // The first line that contains fragment, -1 when none does.
    qsizetype indexOf(const QString& fragment) const;
    // How many lines contain fragment.
    qsizetype count(const QString& fragment) const;
    // Runs the event loop until a line contains fragment.
    bool waitFor(const QString& fragment, int timeoutMs);

private:
    QMetaObject::Connection m_connection;
    QByteArray m_buffer;
    QStringList m_lines;
};

} // namespace tarno::test
