// Writes fixtures/inline-segments.json: hand-picked and generated texts with
// the segments the inline parser finds in them. Run it only to record what
// the parser does now, before a change that must keep every result:
//   richtext_inline_fixture_writer tests/richtext/fixtures/inline-segments.json
#include "ElementDescription.h"
#include "richtext/MarkdownParser.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <random>

using namespace tarno::richtext;
using namespace Qt::StringLiterals;

namespace {

// Texts where one rule's edge shows: markers next to word characters of
// every script, unclosed and doubled markers, escapes the parser does not
// know, and the constructs it does not have (strike, autolinks).
QStringList edgeCases()
{
    // clang-format off
    return {
        u"_a_b_"_s, u"a_b_ c"_s, u"_中文_"_s, u"中_文_字"_s, u"中 _文_ 字"_s, u"，_文_，"_s, u"_é_"_s,
        u"e\u0301_x_"_s, u"_x_e\u0301"_s, u"_x_\u200c"_s, u"\u200d_x_"_s, u"1_x_"_s, u"_x_1"_s, u"٣_x_"_s,
        u"_x_٣"_s, u"‿_x_"_s, u"_x_‿"_s, u"😀_x_"_s, u"_x_😀"_s, u"𝐀_x_"_s, u"_x_𝐀"_s, u"\U00020000_x_"_s,
        u"_x_\U00020000"_s, u"\xD83D_x_"_s, u"_x_\xD83D"_s, u"\xDE00_x_\xDE00"_s, u"ー_x_"_s, u"_x_々"_s,
        u"ㄅ_x_"_s, u"ア_x_ア"_s, u"가_x_"_s, u"_x_가"_s, u"ℕ_x_"_s, u"Ⅻ_x_"_s, u"_x_²"_s, u"²_x_"_s,
        u"__a__b__"_s, u"___a___"_s, u"____"_s, u"_ _"_s, u"__"_s, u"_\n_"_s, u"__\n__"_s, u"***"_s,
        u"** **"_s, u"**a*"_s, u"*a**"_s, u"**a**b**"_s, u"****a****"_s, u"*\n*"_s, u"* a *b"_s,
        u"`"_s, u"``"_s, u"```"_s, u"``a``"_s, u"```a```"_s, u"`a``b`"_s, u"` `"_s, u"`*a*` *b*"_s,
        u"`**b**`"_s, u"**`b`**"_s, u"`[a](b)`"_s, u"[`a`](b)"_s, u"`$x+1$`"_s, u"$`x+1`$"_s,
        u"[a]"_s, u"[a]("_s, u"[a](b"_s, u"[a] (b)"_s, u"[[a]](b)"_s, u"[a[b](c)"_s, u"[a](b(c))"_s,
        u"[a](<b>)"_s, u"[a]\n(b)"_s, u"[a\nb](c\nd)"_s, u"![](a)"_s, u"!![a](b)"_s, u"![a](b)![c](d)"_s,
        u"[a](b)[c](d)"_s, u"[](  )"_s, u"[a](b \"t\")"_s, u"[中文](链接)"_s, u"<https://a.b/c>"_s,
        u"https://a.b/c_d_e"_s, u"https://a.b/*x*"_s, u"www.a.b/_x_"_s, u"mail@a.b"_s, u"~~a~~"_s,
        u"~~**a**~~"_s, u"~a~"_s, u"$"_s, u"$$"_s, u"$$$"_s, u"$a$"_s, u"$a+b$"_s, u"$$a+b$$"_s,
        u"$a+b$$"_s, u"$$a+b$"_s, u"$ $"_s, u"$+$"_s, u"$a+b$c$d+e$"_s, u"$a+b$ $c+d$"_s, u"$\n+$"_s,
        u"$x_1$ and _y_"_s, u"$*a*$"_s, u"*$a+b$*"_s, u"$\\$"_s, u"\\$a+b\\$"_s, u"$a\\$b$"_s,
        u"$∑$"_s, u"$∇f$"_s, u"$Ω$"_s, u"$ω$"_s, u"$\\frac{1}{2}$"_s, u"$1/2$"_s, u"$x{y}$"_s, u"$a_b$"_s,
        u"$中文$"_s, u"价格$5-$10元"_s, u"\\*a\\*"_s, u"\\_a\\_"_s, u"\\`a\\`"_s, u"\\[a\\](b)"_s,
        u"\\**a**"_s, u"**a\\**"_s, u"*中文*"_s, u"**中文**"_s, u"中**文**字"_s, u"中*文*字"_s,
        u"中`文`字"_s, u"中[文](字)字"_s, u"中$x^2$字"_s, u"中__文__字"_s, u"**粗体**和*斜体*"_s,
        u"😀**b**😀"_s, u"😀*b*😀"_s, u"😀_b_😀"_s, u"\t**a**\t"_s, u"\u3000_a_\u3000"_s, u"\r\n*a*\r\n"_s,
        u"**a** **b** **c**"_s, u"*a* *b* *c*"_s, u"_a_ _b_ _c_"_s, u"`a` `b` `c`"_s,
        u"**a *b* c**"_s, u"*a **b** c*"_s, u"_a __b__ c_"_s, u"__a _b_ c__"_s, u"[a](b) **c** `d` $e+f$"_s,
    };
    // clang-format on
}

// Pieces the generated texts are made of: every marker alone and doubled,
// words of several scripts, spaces and line breaks.
const QStringList& pieces()
{
    // clang-format off
    static const QStringList all{
        u"*"_s,  u"**"_s, u"***"_s, u"_"_s,  u"__"_s, u"`"_s,   u"``"_s,  u"["_s,   u"]"_s,   u"("_s,
        u")"_s,  u"]("_s, u"!"_s,   u"!["_s, u"$"_s,  u"$$"_s,  u"\\"_s,  u"~~"_s,  u"<"_s,   u">"_s,
        u"a"_s,  u"bc"_s, u"word"_s, u"x^2"_s, u"+"_s, u"="_s,  u"\\pi"_s, u"α"_s,  u"1"_s,   u" "_s,
        u" "_s,  u"\n"_s, u"中文"_s, u"字"_s, u"，"_s, u"😀"_s, u"e\u0301"_s, u"\u3000"_s, u"ー"_s,
        u"http://x.y/z"_s,
    };
    // clang-format on
    return all;
}

// The engine's own output only: its sequence is the same with every library.
QString generated(std::mt19937& engine)
{
    const qsizetype count = 1 + engine() % 14;
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += pieces().at(engine() % pieces().size());
    return text;
}

// One construct around generated content, with generated text around it.
QString wrapped(std::mt19937& engine)
{
    static const QList<std::pair<QString, QString>> markers{
        {u"**"_s, u"**"_s},  {u"__"_s, u"__"_s},  {u"*"_s, u"*"_s},         {u"_"_s, u"_"_s},
        {u"`"_s, u"`"_s},    {u"$"_s, u"$"_s},    {u"$$"_s, u"$$"_s},       {u"~~"_s, u"~~"_s},
        {u"["_s, u"](u)"_s}, {u"[t]("_s, u")"_s}, {u"!["_s, u"](i.png)"_s}, {u"<"_s, u">"_s}};
    const auto& [open, close] = markers.at(engine() % markers.size());
    QString inner;
    const qsizetype count = 1 + engine() % 4;
    for (qsizetype i = 0; i < count; ++i)
        inner += pieces().at(engine() % pieces().size());
    const QString before = engine() % 2 ? pieces().at(engine() % pieces().size()) : QString();
    const QString after = engine() % 2 ? pieces().at(engine() % pieces().size()) : QString();
    return before + open + inner + close + after;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FIXTURE.json\n", argv[0]);
        return 2;
    }
    QStringList texts = edgeCases();
    std::mt19937 engine(58);
    for (int i = 0; i < 300; ++i)
        texts.append(generated(engine));
    for (int i = 0; i < 200; ++i)
        texts.append(wrapped(engine));
    // Several constructs in one paragraph, as answers have them.
    for (int i = 0; i < 40; ++i) {
        QString text;
        for (int j = 0; j < 6; ++j)
            text += (engine() % 2 ? wrapped(engine) : generated(engine)) + u' ';
        texts.append(text);
    }

    // The texts as the fixture gives them back (a lone surrogate does not
    // survive UTF-8), so that the test parses exactly what was recorded.
    QJsonArray written;
    for (const QString& text : texts)
        written.append(text);
    const QJsonArray readBack = QJsonDocument::fromJson(QJsonDocument(written).toJson()).array();

    QJsonArray cases;
    for (const QJsonValue& value : readBack) {
        const QString text = value.toString();
        cases.append(QJsonObject{
            {u"text"_s, text},
            {u"segments"_s,
             QJsonArray::fromStringList(test::describe(MarkdownParser::parseInlineFormatting(text)))},
        });
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    file.write(QJsonDocument(QJsonObject{{u"cases"_s, cases}}).toJson(QJsonDocument::Indented));
    return 0;
}
