// The README's table of record files names every list the program stores:
// the keys are read from the stores' constructions in src/, so a new store
// fails here until the table has its line.
#include "TestEnv.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using tarno::test::TestEnv;

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct FoundKey
{
    QString key;
    QString where;
};

// A store is built as `(defaults, <key>, ...)`: RecordStore, ExactRecordStore,
// RecordArrayStorage and the meeting lists all take the defaults store first
// and the key second. The key is a literal or a function of the class that
// returns one (in the same file or its header), or a constant it names.
std::vector<FoundKey> storeKeys(QStringList* unresolved)
{
    static const QRegularExpression call(
        QStringLiteral(R"re(\(\s*defaults\s*,\s*(?:QStringLiteral\("(\w+)"\)|(\w+)\(\))\s*,)re"));
    std::vector<FoundKey> keys;
    QDirIterator it(TestEnv::sourceDir() + QStringLiteral("/src"),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString text = readText(path);
        const QString header = readText(QFileInfo(path).path() + u'/' + QFileInfo(path).completeBaseName() +
                                        QStringLiteral(".h"));
        const QString where = QFileInfo(path).fileName();
        for (auto match = call.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            if (!m.captured(1).isEmpty()) {
                keys.push_back({m.captured(1), where});
                continue;
            }
            const QString function = m.captured(2);
            const QRegularExpression body(
                QStringLiteral(
                    R"re(\b%1\(\)\s*(?:const\s*)?\{\s*return\s+(?:QStringLiteral\("(\w+)"\)|QString::fromLatin1\((?:\w+::)*(\w+)\)))re")
                    .arg(function));
            QRegularExpressionMatch found = body.match(text);
            if (!found.hasMatch())
                found = body.match(header);
            QString key = found.captured(1);
            if (found.hasMatch() && key.isEmpty()) {
                const QRegularExpression constant(
                    QStringLiteral(R"re(\b%1\s*=\s*"(\w+)")re").arg(found.captured(2)));
                key = constant.match(header + text).captured(1);
            }
            if (key.isEmpty())
                unresolved->append(where + QStringLiteral(": ") + function + QStringLiteral("()re"));
            else
                keys.push_back({key, where});
        }
    }
    return keys;
}

// The record files the README's tables name (rows only, not the prose).
QSet<QString> readmeRecordFiles()
{
    static const QRegularExpression file(QStringLiteral(R"re(`Records/(\w+)(?:\.unreadable)?\.json`)re"));
    QSet<QString> names;
    for (const QString& line : readText(TestEnv::sourceDir() + QStringLiteral("/README.md")).split(u'\n')) {
        if (!line.startsWith(u'|'))
            continue;
        for (auto match = file.globalMatch(line); match.hasNext();)
            names.insert(match.next().captured(1));
    }
    return names;
}

TEST(ReadmeRecords, EveryStoreKeyHasItsLineAndEveryLineAStore)
{
    QStringList unresolved;
    const std::vector<FoundKey> keys = storeKeys(&unresolved);
    EXPECT_TRUE(unresolved.isEmpty())
        << "store keys this test cannot read: " << unresolved.join(QStringLiteral(", ")).toStdString();
    QSet<QString> stored;
    for (const FoundKey& found : keys)
        stored.insert(found.key);
    // The scan still sees the stores it was written against.
    for (const char* known : {"commonMistakes", "chatMessages", "meetingRecords", "aiTodoGroups",
                              "expenseItems", "emailImageDisplayPreferences"})
        EXPECT_TRUE(stored.contains(QLatin1String(known))) << known;

    const QSet<QString> listed = readmeRecordFiles();
    for (const FoundKey& found : keys) {
        EXPECT_TRUE(listed.contains(found.key))
            << "README.md has no table line for Records/" << found.key.toStdString() << ".json (stored by "
            << found.where.toStdString() << ")";
    }
    for (const QString& name : listed)
        EXPECT_TRUE(stored.contains(name))
            << "README.md lists Records/" << name.toStdString() << ".json, which no store writes";
}

} // namespace
