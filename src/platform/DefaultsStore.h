#pragma once

#include <QJsonObject>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarno::platform {

class AtomicFileWriter;

// The program's user defaults: one typed value per key, kept in a JSON file
// (mode 0600, replaced atomically off the store's thread). Typed reads answer
// only when the stored value has that type, so callers fall back to their
// defaults otherwise. Reads may come from any thread; writes and the change
// signal belong to the store's thread. The record lists that go with these
// settings live as files of their own in recordsDirectory().
class DefaultsStore final : public QObject
{
    Q_OBJECT

public:
    // Loads the file at filePath; a file that does not parse is kept aside
    // under a new name and the store starts empty. Records go to "Records"
    // beside the file.
    explicit DefaultsStore(QString filePath, QObject* parent = nullptr);
    DefaultsStore(QString filePath, QString recordsDirectory, QObject* parent = nullptr);
    ~DefaultsStore() override;

    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // $XDG_CONFIG_HOME/tarno/defaults.json
    static QString standardFilePath();
    // $XDG_DATA_HOME/tarno/Records
    static QString standardRecordsDirectory();
    // The program's store on standardFilePath(), made on first use on the
    // thread that asks first (the GUI thread) and kept for the process.
    static DefaultsStore& standard();

    QString filePath() const { return m_path; }
    QString recordsDirectory() const { return m_recordsDirectory; }
    bool contains(const QString& key) const;
    QStringList keys() const;

    std::optional<bool> boolValue(const QString& key) const;
    // Integral numbers, and doubles that convert exactly.
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    // Numbers that convert exactly into a 32-bit float.
    std::optional<float> floatValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> bytesValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    // The lenient boolean read: booleans, non-zero numbers and the strings
    // "true"/"yes"/"1" are true; anything else, or nothing, is false.
    bool plainBool(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setFloat(const QString& key, float value);
    void setString(const QString& key, const QString& value);
    void setBytes(const QString& key, const QByteArray& value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

    // Writes pending changes now and waits until they are on disk; false
    // when that failed. Otherwise changes are handed to the writer on the
    // next turn of the event loop, and written when the store is destroyed.
    bool flush();

Q_SIGNALS:
    // After every write or removal, on the store's thread.
    void changed(const QString& key);

private:
    void load();
    void put(const QString& key, const QJsonValue& value);
    std::optional<QJsonValue> raw(const QString& key) const;
    void scheduleWrite();
    void submitWrite();

    QString m_path;
    QString m_recordsDirectory;
    std::shared_ptr<AtomicFileWriter> m_writer;
    mutable QReadWriteLock m_lock;
    QJsonObject m_values;
    quint64 m_changes = 0;   // writes made in memory
    quint64 m_submitted = 0; // of them, the ones handed to the writer
    bool m_writeScheduled = false;
};

} // namespace tarno::platform
