#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace tarno::correction {

// Fast clean-up of recognised text from fixed tables: doubled words and
// punctuation collapse, filler words in Chinese, English and Japanese go, and
// runs of spaces shrink. Plain substring replacement, no word boundaries.
class TextCorrectionService final
{
public:
    using Row = std::pair<QString, QString>; // key, replacement ("" deletes)

    TextCorrectionService();

    // The program's instance, made on first use.
    static TextCorrectionService& shared();

    QString correct(const QString& text) const;

    // The Chinese table as a map, and in the order it is applied: longest key
    // first, so one text always corrects the same way.
    const QHash<QString, QString>& wordTypoDict() const { return m_wordTypoDict; }
    const QList<Row>& chineseRows() const { return m_chineseRows; }
    static const QList<Row>& englishRows();
    static const QList<Row>& japaneseRows();
    static const QList<Row>& punctuationRows();

private:
    QHash<QString, QString> m_wordTypoDict;
    QList<Row> m_chineseRows;
};

} // namespace tarno::correction
