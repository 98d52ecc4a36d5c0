#pragma once

#include "intel/WordClassLexicon.h"

#include <QLatin1StringView>
#include <QList>
#include <QStringView>

namespace tarno::intel {

// Cuts Chinese text into words and gives each its word class, from a
// word-class lexicon and its tagging model. Runs of ideographs, ASCII
// letters and digits and "+#&._" are cut into the lexicon's words along the
// most probable route (the product of the words' relative frequencies);
// what the route leaves as single characters that the lexicon does not hold
// as one word goes to the model, letters and digits in it becoming "eng"
// and "m" words. Every other character is a word of its own of class "x",
// except that "\r\n" stays one word. The words are views into the text.
class WordClassTagger final
{
public:
    using Word = WordClassModel::Word;
    struct Run
    {
        QStringView text;
        // Whether the lexicon cuts it (else it is blanks and other signs).
        bool tagged;
    };

    explicit WordClassTagger(const WordClassLexicon& lexicon);

    // Every character of the text lies in exactly one word, in order.
    QList<Word> tag(QStringView text) const;

    // Appends the text split into the runs the lexicon cuts and the rest.
    static void runs(QStringView text, QList<Run>& result);
    // Appends the words of one run that runs() marks tagged.
    void tagRun(QStringView run, QList<Word>& words) const;

private:
    // A stretch the route left in single characters, not a word itself.
    void tagUnknown(QStringView stretch, QList<Word>& words) const;

    const WordClassLexicon& m_lexicon;
    // Of the lexicon's total frequency, which every route's score divides by.
    double m_logTotal;
};

} // namespace tarno::intel
