/*
 * Reduces repeated words, filler words and doubled punctuation in a text by plain substring
 * replacement. Small helpers expand space-separated word lists into rows of key and replacement;
 * the Chinese rows are built in the constructor, the other tables on first use. correct() takes
 * the text through the Chinese, English and Japanese rows once each, then collapses spaces, trims
 * the ends and finally reduces punctuation. The order matters, since each stage works on what the
 * one before it left.
 */
#include "correction/TextCorrectionService.h"

#include <QStringList>

#include <algorithm>

namespace tarno::correction {
namespace {

// A pass halves a run of equal characters, rounding up, so ten passes bring a run of up to 1024
// down to one.
constexpr int kMaxPasses = 10;

QStringList words(QStringView list)
{
    QStringList out;
    // Skipping empty parts lets a list be split over several literals with a space at each join.
    for (const QStringView w : list.split(u' ', Qt::SkipEmptyParts))
        out.append(w.toString());
    return out;
}

void addRepeated(QList<TextCorrectionService::Row>& rows, QStringView list, int times,
                 QStringView separator = {})
{
    for (const QString& w : words(list)) {
        QString key = w;
        // The key is the repeated word and the replacement the word once: "the" with 2 and a space
        // gives "the the" -> "the", and 看 with 3 gives 看看看 -> 看.
        for (int i = 1; i < times; ++i) {
            key += separator;
            key += w;
        }
        rows.append({key, w});
    }
}

void addDeleted(QList<TextCorrectionService::Row>& rows, QStringView list)
{
    for (const QString& w : words(list))
        rows.append({w, QString()});
}

QList<TextCorrectionService::Row> chineseTable()
{
    QList<TextCorrectionService::Row> rows;
    addRepeated(
        rows,
        u"就 这 那 的 了 在 是 有 会 能 要 说 做 用 去 来 走 想 听 学 写 读 买 卖 吃 喝 睡 玩 等 帮 对 错 好 "
        u"坏 "
        u"大 小 多 少 新 旧 快 慢 高 低 长 短 热 冷 开 关 上 下 前 后 左 右 里 外 中 间 就是 然后 所以 但是 "
        u"因为 如果 虽然 不过 而且 并且 或者 还是 什么 怎么 为什么 怎么样 一 二 三 四 五 六 七 八 九 十 千 "
        u"万 年 月 日 时 分 秒 周 天 哪里 哪个 哪些 多少 很 非常 特别 超级 十分 相当 比较 有点 今天 明天 "
        u"昨天 现在 刚才 以后 以前 之前 之后 这里 那里 这边 那边 上面 下面 前面 后面 我 你 他 她 它 我们 "
        u"你们 他们 她们 它们",
        2);
    // 看 is absent from the list above, so 看看 stays as it is and only three in a row shrink to one.
    addRepeated(rows, u"看 说 做 用 去 来 走 想", 3);
    addDeleted(
        rows,
        u"这个这个 那个那个 嗯 啊 呃 哦 哎 诶 额 嗯嗯 啊啊 呃呃 哦哦 就是说 然后呢 嗯那个 啊那个 呃那个 "
        u"那个什么 这个什么 就是那个 就是那个什么 然后那个 然后那个什么 怎么说呢 怎么说 其实 其实呢 "
        u"其实那个 反正 反正呢 反正那个 大概 大概呢 大概那个 可能 可能呢 可能那个 应该 应该呢 应该那个 "
        u"好像 好像呢 好像那个 感觉 感觉呢 感觉那个 觉得 觉得呢 觉得那个 嗯啊 啊嗯 呃啊 哦啊 哎啊 诶啊 "
        u"那个啥 这个啥 是吧 对吧");
    rows.append({QStringLiteral("，，，"), QStringLiteral("，")});
    rows.append({QStringLiteral("。。。"), QStringLiteral("。")});
    rows.append({QStringLiteral("？？？"), QStringLiteral("？")});
    rows.append({QStringLiteral("！！！"), QStringLiteral("！")});
    return rows;
}

QList<TextCorrectionService::Row> makeEnglishRows()
{
    // The rows of this table are applied in the order they are added; only the Chinese table is
    // sorted afterwards.
    QList<TextCorrectionService::Row> rows;
    addRepeated(
        rows, u"the a an is are was were have has had do does did will would can could should may might must",
        2, u" ");
    addDeleted(rows, u"um uh er ah");
    rows.append({QStringLiteral("um um"), QString()});
    rows.append({QStringLiteral("uh uh"), QString()});
    rows.append({QStringLiteral("er er"), QString()});
    rows.append({QStringLiteral("you know"), QString()});
    rows.append({QStringLiteral("I mean"), QString()});
    addDeleted(rows, u"like well so then");
    addRepeated(rows, u"and or but if that this it he she we they you", 2, u" ");
    rows.append({QStringLiteral(",,"), QStringLiteral(",")});
    rows.append({QStringLiteral(".."), QStringLiteral(".")});
    rows.append({QStringLiteral("??"), QStringLiteral("?")});
    rows.append({QStringLiteral("!!"), QStringLiteral("!")});
    rows.append({QStringLiteral("???"), QStringLiteral("?")});
    rows.append({QStringLiteral("!!!"), QStringLiteral("!")});
    return rows;
}

QList<TextCorrectionService::Row> makeJapaneseRows()
{
    QList<TextCorrectionService::Row> rows;
    addRepeated(
        rows,
        u"あ い う え お か が さ ざ た だ な は ば ぱ ま や ら わ を ん は が を に で と から まで より へ",
        2);
    addDeleted(rows, u"えー あー うー えーと あの その まあ なんか なんて");
    addRepeated(rows, u"これ それ あれ どれ ここ そこ あそこ どこ", 2);
    rows.append({QStringLiteral("、、"), QStringLiteral("、")});
    rows.append({QStringLiteral("。。"), QStringLiteral("。")});
    rows.append({QStringLiteral("？？"), QStringLiteral("？")});
    rows.append({QStringLiteral("！！"), QStringLiteral("！")});
    rows.append({QStringLiteral("，，，"), QStringLiteral("、")});
    rows.append({QStringLiteral("。。。"), QStringLiteral("。")});
    return rows;
}

QList<TextCorrectionService::Row> makePunctuationRows()
{
    return {
        {QStringLiteral("。。"), QStringLiteral("。")}, {QStringLiteral("，，"), QStringLiteral("，")},
        {QStringLiteral("？？"), QStringLiteral("？")}, {QStringLiteral("！！"), QStringLiteral("！")},
        {QStringLiteral("：："), QStringLiteral("：")}, {QStringLiteral("；；"), QStringLiteral("；")},
    };
}

void applyOnce(QString& text, const QList<TextCorrectionService::Row>& rows)
{
    for (const auto& [key, replacement] : rows) {
        // Matching is case-sensitive. Replaced text is not scanned again within the call, so 的的的的
        // ends as 的的, not as 的.
        if (text.contains(key))
            text.replace(key, replacement);
    }
}

bool isTrimmed(QChar c)
{
    // The category takes in the ideographic space U+3000 and the no-break space U+00A0. A newline
    // is a control character, so line breaks at the ends stay.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

TextCorrectionService::TextCorrectionService() : m_chineseRows(chineseTable())
{
    for (const auto& [key, replacement] : m_chineseRows)
        m_wordTypoDict.insert(key, replacement);
    // Longer keys must come first: 说说说 then shrinks to 说 in one step, whereas applying 说说 first
    // would leave 说说 and the three-character key would no longer match.
    std::stable_sort(m_chineseRows.begin(), m_chineseRows.end(),
                     [](const Row& a, const Row& b) { return a.first.size() > b.first.size(); });
}

TextCorrectionService& TextCorrectionService::shared()
{
    static TextCorrectionService service;
    return service;
}

const QList<TextCorrectionService::Row>& TextCorrectionService::englishRows()
{
    static const QList<Row> rows = makeEnglishRows();
    return rows;
}

const QList<TextCorrectionService::Row>& TextCorrectionService::japaneseRows()
{
    static const QList<Row> rows = makeJapaneseRows();
    return rows;
}

const QList<TextCorrectionService::Row>& TextCorrectionService::punctuationRows()
{
    static const QList<Row> rows = makePunctuationRows();
    return rows;
}

QString TextCorrectionService::correct(const QString& text) const
{
    if (text.isEmpty())
        return text;
    QString s = text;
    applyOnce(s, m_chineseRows);
    applyOnce(s, englishRows());
    applyOnce(s, japaneseRows());

    const QString twoSpaces = QStringLiteral("  ");
    for (int pass = 0; pass < kMaxPasses && s.contains(twoSpaces); ++pass)
        s.replace(twoSpaces, QStringLiteral(" "));

    qsizetype begin = 0;
    qsizetype end = s.size();
    // For a text of blanks alone, begin meets end and the result is an empty string.
    while (begin < end && isTrimmed(s.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(s.at(end - 1)))
        --end;
    s = s.mid(begin, end - begin);

    for (const auto& [key, replacement] : punctuationRows()) {
        // Unlike the word tables, these rows repeat until no pair is left or the passes run out.
        // Five ？ in a row are three after the Chinese rows, two after the Japanese ones and one
        // after this loop.
        for (int pass = 0; pass < kMaxPasses && s.contains(key); ++pass)
            s.replace(key, replacement);
    }
    return s;
}

} // namespace tarno::correction
