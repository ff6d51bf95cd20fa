/*
 * Builds the text of the price list's statements and reworks that text while the list is in use.
 * The design select keeps one clause per line, so the helpers address lines by index.
 * BuildPriceStatements puts the context's numbers and the name order in, and the filter helpers
 * swap the type filter and search lines. NarrowByHits probes for the matching price ids and
 * appends them together with a plan; ReplaceFilterLine and Renarrow take that narrowing off or
 * renew it when the filters change. NameEntry, EntersByName and FirstNameStartingWith derive
 * statements that open the list at a name, while the remaining functions return fixed texts and
 * condition fragments whose quotes SqlLiteral doubles.
 */
#include "prices/PriceStatements.h"

#include "platform/db/Query.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace zelvo::prices {

namespace {

// Where the FROM clause starts in the select; the hit probe reuses everything from there on.
constexpr int kFromLine = 19;

// The ordered count of the price line, summed over current orders of the given type. A
// from_partner_id of 0 counts orders from every point; any other value counts only that point's
// orders.
const QString kSubtotal = QStringLiteral(
    "(select sum(zd.provider_zakaz_count) from t_provider_zakaz_detail zd, t_provider_zakaz_head zh where "
    "(zh.provider_zakaz_head_id = zd.provider_zakaz_head_id) and (zd.price_id = pr.price_id) and "
    "(zh.provider_zakaz_current_flag = 1) and (zh.provider_zakaz_type_id = :provider_zakaz_type_id) and "
    "(zh.from_partner_id = :from_partner_id or :from_partner_id = 0) ) as provider_zakaz_count");

// The price less the supplier's partner_skidka percent, rounded to two places by pr_round_to: a
// price of 100 with 5 gives 95.
const QString kComputedDiscount = QStringLiteral(
    "(select value_out from pr_round_to( (pr.product_price * (1 - provider_partner.partner_skidka/ 100 )) , 2 ) )");

} // namespace

// DesignSelectSql joins these entries with newlines, so each entry's index is its line number in
// the statement. Index 19 is "from" (kFromLine), 22 is "where" and the order by comes last.
// Renarrow treats an "and (1=1)" type filter line and an "and (0=0)" search line as unfiltered.
// Adding or moving an entry shifts every index the helpers below rely on.
QStringList DesignSelectLines()
{
    return {
        QStringLiteral("select"),
        QStringLiteral("  pr.product_price_skidka,"),
        QStringLiteral("  pr.*,"),
        QStringLiteral("  provider_partner.partner_name,"),
        QStringLiteral("  provider_partner.price_bg_color,"),
        QStringLiteral("  provider_partner.partner_skidka,"),
        QStringLiteral("  (select"),
        QStringLiteral("     sum(zd.provider_zakaz_count)"),
        QStringLiteral("   from t_provider_zakaz_detail zd,"),
        QStringLiteral("     t_provider_zakaz_head zh"),
        QStringLiteral("   where"),
        QStringLiteral("     (zh.provider_zakaz_head_id = zd.provider_zakaz_head_id)"),
        QStringLiteral("     and (zd.price_id = pr.price_id)"),
        QStringLiteral("     and (zh.provider_zakaz_current_flag = 1)"),
        QStringLiteral("     and (zh.provider_zakaz_type_id = :provider_zakaz_type_id)"),
        QStringLiteral("     and (zh.from_partner_id = :from_partner_id"),
        QStringLiteral("          or :from_partner_id = 0)"),
        QStringLiteral("  )"),
        QStringLiteral("  as provider_zakaz_count"),
        QStringLiteral("from"),
        QStringLiteral("  t_price pr,"),
        QStringLiteral("  t_partner provider_partner"),
        QStringLiteral("where"),
        // "+ 0" keeps the engine from starting at the few suppliers and sorting all their lines:
        // it must walk the name index of the lines to give the first screen at once.
        QStringLiteral("  (provider_partner.partner_id = pr.partner_id + 0)"),
        QStringLiteral("  and (1=1)"),
        QStringLiteral("  and (0=0)"),
        QStringLiteral("order by pr.PRODUCT_NAME_UPPER"),
    };
}

QString DesignSelectSql()
{
    return DesignSelectLines().join(QLatin1Char('\n'));
}

// The same columns as the design select, on one line. The discount is computed by
// kComputedDiscount instead of read from pr.product_price_skidka, and the join has no "+ 0".
QString ReferenceSelectSql()
{
    return QStringLiteral("select ") + kComputedDiscount +
           QStringLiteral(" as product_price_skidka, pr.*, provider_partner.partner_name, "
                          "provider_partner.price_bg_color, provider_partner.partner_skidka, ") +
           kSubtotal +
           QStringLiteral(" from t_price pr, t_partner provider_partner where (provider_partner.partner_id = "
                          "pr.partner_id) and (1=1) and (0=0) order by pr.PRODUCT_NAME_UPPER");
}

// Reads one price line by :PRICE_ID with the same extra columns; BuildPriceStatements fills in its
// type and point tokens.
QString DesignRefreshSql()
{
    return QStringLiteral("select pr.*, provider_partner.partner_name, provider_partner.price_bg_color, "
                          "provider_partner.partner_skidka, ") +
           kComputedDiscount + QStringLiteral(" as product_price_skidka, ") + kSubtotal +
           QStringLiteral(" from t_price pr, t_partner provider_partner where (provider_partner.partner_id = "
                          "pr.partner_id) and (pr.price_id = :PRICE_ID)");
}

// The procedure gets the price line, price and count plus the order's type, owner and point;
// BuildPriceStatements writes the last three in as numbers.
QString DesignModifySql()
{
    return QStringLiteral("execute procedure pr_provider_zakaz_insert( :price_id, :product_price, "
                          ":provider_zakaz_count, :provider_zakaz_type_id, :owner_id, :from_partner_id )");
}

// The current orders of one price line, newest detail first.
QString DesignDetailSql()
{
    return QStringLiteral(
        "select pzh.PROVIDER_ZAKAZ_HEAD_DATE, pzh.PROVIDER_ZAKAZ_HEAD_ID, pzh.PROVIDER_ZAKAZ_HEAD_SUM, "
        "pzh.PROVIDER_ZAKAZ_HEAD_COMMENT, pzd.PRODUCT_PRICE, pzd.PROVIDER_ZAKAZ_COUNT, pzd.PROVIDER_ZAKAZ_DETAIL_SUM, "
        "from_partner.partner_name as from_partner_name, (select pzt.provider_zakaz_type_name from "
        "t_provider_zakaz_type pzt where pzt.provider_zakaz_type_id = pzh.provider_zakaz_type_id) as "
        "provider_zakaz_type_name from t_provider_zakaz_detail pzd, t_provider_zakaz_head pzh, t_partner "
        "from_partner where (pzh.provider_zakaz_head_id = pzd.provider_zakaz_head_id) and (from_partner.partner_id "
        "= pzh.from_partner_id) and (pzd.price_id = :price_id) and (pzh.provider_zakaz_current_flag = 1) and (0=0) "
        "order by pzd.provider_zakaz_detail_id desc");
}

QString DesignAllOrdersSql()
{
    return QStringLiteral(
        "select pzd.PRODUCT_CODE, pzd.PRODUCT_NAME, pzd.VENDOR_NAME, pzd.COUNTRY_NAME, pzd.PRODUCT_NDS_SIZE, "
        "pzd.PRICE_DATE, pzd.PRODUCT_DATE_OLD, pzd.PRODUCT_PRICE, pzd.PROVIDER_ZAKAZ_COUNT, "
        "pzd.PROVIDER_ZAKAZ_DETAIL_SUM, pzh.PROVIDER_ZAKAZ_HEAD_DATE, pzh.PROVIDER_ZAKAZ_HEAD_ID, "
        "pzh.PROVIDER_ZAKAZ_HEAD_SUM, pzh.PROVIDER_ZAKAZ_HEAD_COMMENT, pzh.PROVIDER_ZAKAZ_CURRENT_FLAG, "
        "pzh.PROVIDER_ZAKAZ_SEND_DATE, from_partner.partner_name as from_partner_name, provider_partner.partner_name "
        "as provider_partner_name, (select pzt.provider_zakaz_type_name from t_provider_zakaz_type pzt where "
        "pzt.provider_zakaz_type_id = pzh.provider_zakaz_type_id) as provider_zakaz_type_name from "
        "t_provider_zakaz_detail pzd, t_provider_zakaz_head pzh, t_partner from_partner, t_partner provider_partner "
        "where (pzh.provider_zakaz_head_id = pzd.provider_zakaz_head_id) and (from_partner.partner_id = "
        "pzh.from_partner_id) and (provider_partner.partner_id = pzh.provider_partner_id) and (0=0) order by "
        "pzd.provider_zakaz_detail_id desc");
}

// Each group id with its type name, one row per distinct pair.
QString ProductGroupSql()
{
    return QStringLiteral("SELECT PRODUCT_GROUP_ID, PRODUCT_TYPE_NAME as product_group_name FROM t_price group BY "
                          "PRODUCT_GROUP_ID, PRODUCT_TYPE_NAME order by PRODUCT_TYPE_NAME");
}

QString ProductTypeSql()
{
    return QStringLiteral(
        "select product_type_name from t_price where (0=0) group by product_type_name order by product_type_name");
}

QString PriceOrderList()
{
    // The engine refuses the table's own name where the statement gives it an alias.
    return QStringLiteral("pr.PRODUCT_NAME, 1");
}

// Every occurrence of the token, in any case, becomes the value; the source string is not changed.
QString ReplaceTokenText(const QString& source, const QString& token, const QString& value)
{
    QString out = source;
    return out.replace(token, value, Qt::CaseInsensitive);
}

// Doubles each single quote so the text can sit inside a quoted SQL literal: O'Neil becomes
// O''Neil.
QString SqlLiteral(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1Char('\''), QStringLiteral("''"));
}

// Cuts the statement at its first "order by", in any case, and puts the given order there, so
// "...\norder by pr.PRODUCT_NAME_UPPER" becomes "...\nORDER BY pr.PRODUCT_NAME, 1". Without an
// "order by" the clause is appended right after the last character.
static QString WithOrderBy(const QString& statement, const QString& orderList)
{
    const int at = statement.indexOf(QStringLiteral("order by"), 0, Qt::CaseInsensitive);
    const QString head = at < 0 ? statement : statement.left(at);
    return head + QStringLiteral("ORDER BY ") + orderList;
}

// The context's numbers go into the text as literals, not parameters. With zakazTypeId 3 and point
// 0, the select's point test reads "(zh.from_partner_id = 0 or 0 = 0)" and counts orders from
// every point. The order replaces the order line in place, so the select keeps the design's line
// count.
PriceStatements BuildPriceStatements(const PriceContext& context, const QString& designSelect,
                                     const QString& designModify, const QString& designRefresh)
{
    const QString type = QString::number(context.zakazTypeId);
    const QString point = QString::number(context.point);
    PriceStatements out;
    out.select = WithOrderBy(designSelect, PriceOrderList());
    out.select = ReplaceTokenText(out.select, QStringLiteral(":provider_zakaz_type_id"), type);
    out.select = ReplaceTokenText(out.select, QStringLiteral(":from_partner_id"), point);
    out.modify = ReplaceTokenText(designModify, QStringLiteral(":provider_zakaz_type_id"), type);
    out.modify = ReplaceTokenText(out.modify, QStringLiteral(":OWNER_ID"), QString::number(context.clientId));
    out.modify = ReplaceTokenText(out.modify, QStringLiteral(":FROM_PARTNER_ID"), QString::number(context.fromPartner));
    out.refresh = ReplaceTokenText(designRefresh, QStringLiteral(":provider_zakaz_type_id"), type);
    out.refresh = ReplaceTokenText(out.refresh, QStringLiteral(":from_partner_id"), point);
    return out;
}

// Splits at spaces, drops empty pieces and upper-cases each word by Russian rules: "  milk  2% "
// gives "MILK" and "2%".
QStringList PriceSearchWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    for (QString& w : words)
        w = russian.toUpper(w);
    return words;
}

// One like test per word, joined by " and ": "milk 2" gives "( pr.product_name_upper like
// '%MILK%') and ( pr.product_name_upper like '%2%')". Blank text gives an empty string.
// NameSearchPatterns reads this form back, so the two must change together.
QString PriceSearchCondition(const QString& text)
{
    QStringList parts;
    for (const QString& word : PriceSearchWords(text))
        parts << QStringLiteral("( pr.product_name_upper like '%") + SqlLiteral(word) + QStringLiteral("%')");
    return parts.join(QStringLiteral(" and "));
}

// A null or invalid id selects lines with no group; any other id is read as an integer, so 42
// gives "... pr.product_group_id = 42". Both forms show only suppliers with price_show_flag 1.
QString ProductGroupCondition(const QVariant& groupId)
{
    const QString head = QStringLiteral(" (provider_partner.price_show_flag = 1) and pr.product_group_id ");
    if (groupId.isNull() || !groupId.isValid())
        return head + QStringLiteral("is null");
    return head + QStringLiteral("= ") + QString::number(groupId.toLongLong());
}

// The type name is quoted through SqlLiteral and compared exactly.
QString ProductTypeFilterLine(const QString& typeName)
{
    return QStringLiteral(" and PRODUCT_TYPE_NAME='") + SqlLiteral(typeName) + QStringLiteral("'");
}

// The partner id is written as an integer, and the product code is quoted through SqlLiteral.
QString AllOrdersCondition(const QVariant& partnerId, const QString& productCode)
{
    return QStringLiteral(" ( pzh.provider_partner_id = ") + QString::number(partnerId.toLongLong()) +
           QStringLiteral(" and pzd.product_code = '") + SqlLiteral(productCode) + QStringLiteral("') ");
}

// Replaces one whole line; an index outside the statement returns the statement unchanged.
QString ReplaceLine(const QString& statement, int line, const QString& text)
{
    QStringList lines = statement.split(QLatin1Char('\n'));
    if (line < 0 || line >= lines.size())
        return statement;
    lines[line] = text;
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Must be spelled exactly as the plan NarrowByHits puts in front of the order line, or
// ReplaceFilterLine will not find that plan to take it off.
const QString kNarrowPlan =
    QStringLiteral("plan sort (join (pr index (pk_t_price), provider_partner index (pk_t_partner))) ");

// A line counts as narrowed when it carries the id list or the "is null" that NarrowByHits
// appends.
bool isNarrowed(const QString& line)
{
    return line.contains(QStringLiteral(" and pr.price_id in (")) ||
           line.contains(QStringLiteral(" and pr.price_id is null"));
}

} // namespace

// After the line is replaced, the plan comes off only when neither filter line keeps a narrowing,
// because the other line's ids still need the plan. A statement without an order line is returned
// just as replaced.
QString ReplaceFilterLine(const QString& statement, int line, const QString& text)
{
    QStringList lines = ReplaceLine(statement, line, text).split(QLatin1Char('\n'));
    if (lines.size() > kOrderLine && !isNarrowed(lines[kTypeFilterLine]) && !isNarrowed(lines[kSearchLine]) &&
        lines[kOrderLine].startsWith(kNarrowPlan))
        lines[kOrderLine].remove(0, kNarrowPlan.size());
    return lines.join(QLatin1Char('\n'));
}

QString NarrowByHits(db::Database& database, db::Transaction& transaction, const QString& statement, int line,
                     bool readNames)
{
    QStringList lines = statement.split(QLatin1Char('\n'));
    if (lines.size() <= kOrderLine)
        return statement;
    // A search or group narrowing must not depend on the type filter over it, which can come off
    // alone; the type filter's narrowing counts what is under it.
    QStringList where = lines.mid(kFromLine, kOrderLine - kFromLine);
    // Blanking the type filter makes the search probe count lines of every type, so the search
    // narrowing stays valid when the type filter is removed on its own.
    if (line == kSearchLine)
        where[kTypeFilterLine - kFromLine] = QString();
    db::Query probe(database, transaction);
    probe.setSql(
        HitProbeSql(where, readNames && line == kSearchLine ? NameSearchPatterns(lines[kSearchLine]) : QStringList()));
    probe.open();
    QStringList ids;
    // Through the names a line can come twice (a name listed twice, or equal but for trailing
    // blanks). The probe stops at its first rows, so reaching that many rows means "many hits"
    // however few of them are distinct: more hits may lie beyond.
    QSet<qint64> seen;
    // rows counts duplicates too. Past kProbeLimit the statement comes back unnarrowed; the probe
    // asks for kProbeLimit + 1 rows, so reaching that count means there are too many hits to list.
    for (int rows = 0; !probe.eof(); probe.next()) {
        if (++rows > kProbeLimit)
            return statement;
        const qint64 id = probe.value(0).toLongLong();
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << QString::number(id);
        }
    }
    // Hits 7, 7 and 12 append " and pr.price_id in (7,12)", and no hits append " and pr.price_id
    // is null".
    probe.close();
    // The condition stays: the ids only tell the engine which lines to fetch. No line has an
    // empty id, so "is null" finds nothing at once where an empty list would be invalid.
    lines[line] += ids.isEmpty()
                       ? QStringLiteral(" and pr.price_id is null")
                       : QStringLiteral(" and pr.price_id in (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
    // Left alone, the engine would still walk the whole name index to honour the order.
    const QString plan =
        QStringLiteral("plan sort (join (pr index (pk_t_price), provider_partner index (pk_t_partner))) ");
    // The plan is prepended only once, even when both filter lines are narrowed.
    if (!lines[kOrderLine].startsWith(plan))
        lines[kOrderLine].prepend(plan);
    return lines.join(QLatin1Char('\n'));
}

} // namespace zelvo::prices

namespace zelvo::prices {

namespace {

// Removes each narrowing NarrowByHits appended: the id list up to its first ")", and the "is null"
// mark. For example, "and (0=0) and pr.price_id in (7,12)" comes back as "and (0=0)".
QString withoutNarrowing(QString line)
{
    for (const QString& mark : {QStringLiteral(" and pr.price_id in ("), QStringLiteral(" and pr.price_id is null")}) {
        const int at = int(line.indexOf(mark));
        if (at >= 0) {
            const int end =
                mark.endsWith(QLatin1Char('(')) ? int(line.indexOf(QLatin1Char(')'), at)) + 1 : at + int(mark.size());
            line.remove(at, end - at);
        }
    }
    return line;
}

} // namespace

// Returns the first name, in name order, that starts with the prefix in any case, among the lines
// the statement's from and where would show; any narrowing on the filter lines is copied along. A
// statement without the order line, an empty prefix or one over 200 characters gives a null
// QVariant.
QVariant FirstNameStartingWith(db::Database& database, db::Transaction& transaction, const QString& statement,
                               const QString& prefix)
{
    const QStringList lines = statement.split(QLatin1Char('\n'));
    // No name is longer than its column, and the engine refuses a longer parameter.
    if (lines.size() <= kOrderLine || prefix.isEmpty() || prefix.size() > 200)
        return {};
    // The ">=" gives the engine a range on product_name to start from, and the "starting with" on
    // the upper-case column decides the match.
    const QString sql =
        QStringLiteral("select first 1 pr.product_name\n") +
        lines.mid(kFromLine, kOrderLine - kFromLine).join(QLatin1Char('\n')) +
        QStringLiteral("\n  and pr.product_name >= upper(cast(:prefix as varchar(200)))"
                       "\n  and pr.product_name_upper starting with upper(cast(:prefix as varchar(200)))"
                       "\norder by pr.product_name");
    return db::SelectValue(database, transaction, sql, {{QStringLiteral("prefix"), prefix}});
}

// True only when the statement has exactly the design's lines, neither filter line is narrowed and
// the order is the plain name order. For example, "ORDER BY pr.PRODUCT_NAME, 1" squeezes to
// "ORDERBYPR.PRODUCT_NAME,1", the same as PriceOrderList.
bool EntersByName(const QString& statement)
{
    const QStringList lines = statement.split(QLatin1Char('\n'));
    if (lines.size() != kOrderLine + 1 || isNarrowed(lines[kTypeFilterLine]) || isNarrowed(lines[kSearchLine]))
        return false;
    QString order = lines[kOrderLine].simplified().toUpper();
    order.remove(QLatin1Char(' '));
    return order == QStringLiteral("ORDERBY") + PriceOrderList().toUpper().remove(QLatin1Char(' '));
}

// Assumes the order line is the last line: it is read, then removed, and the name bound goes
// before it. With "ORDER BY pr.PRODUCT_NAME, 1", fromName ends in ", pr.PRICE_ID" and shows lines
// from the key on, while beforeName shows the lines before the key. Both take the key as the
// parameter named by kNameKey.
NameEntryStatements NameEntry(const QString& statement)
{
    QStringList lines = statement.split(QLatin1Char('\n'));
    const QString key = QStringLiteral(":") + QString::fromUtf16(kNameKey);
    const QString order = lines.value(kOrderLine);
    lines.removeLast();
    NameEntryStatements out;
    // Lines equal in name and price follow their ids, as the name index walks them in the whole list.
    out.fromName = lines.join(QLatin1Char('\n')) + QStringLiteral("\n  and (pr.product_name >= ") + key +
                   QStringLiteral(")\n") + order + QStringLiteral(", pr.PRICE_ID");
    // Walked backwards through the descending name index: nearest line first.
    out.beforeName = lines.join(QLatin1Char('\n')) + QStringLiteral("\n  and (pr.product_name < ") + key +
                     QStringLiteral(")\nORDER BY pr.PRODUCT_NAME desc, 1 desc, pr.PRICE_ID desc");
    return out;
}

// Renews the narrowing after the data changed. Both filter lines lose their ids and the plan comes
// off, then each line that still holds a condition is probed again. Search goes first, so the type
// filter's probe already sees the search line narrowed.
QString Renarrow(db::Database& database, db::Transaction& transaction, const QString& statement)
{
    QStringList lines = statement.split(QLatin1Char('\n'));
    if (lines.size() <= kOrderLine)
        return statement;
    lines[kTypeFilterLine] = withoutNarrowing(lines[kTypeFilterLine]);
    lines[kSearchLine] = withoutNarrowing(lines[kSearchLine]);
    QString out = ReplaceFilterLine(lines.join(QLatin1Char('\n')), kSearchLine, lines[kSearchLine]);
    if (lines[kSearchLine].trimmed() != QStringLiteral("and (0=0)"))
        out = NarrowByHits(database, transaction, out, kSearchLine);
    const QString type = lines[kTypeFilterLine].trimmed();
    if (!type.isEmpty() && type != QStringLiteral("and (1=1)"))
        out = NarrowByHits(database, transaction, out, kTypeFilterLine);
    return out;
}

} // namespace zelvo::prices

namespace zelvo::prices {

// Reads the like patterns back from a PriceSearchCondition wrapped as "and (...)". For example, "
// and (( pr.product_name_upper like '%A%') and ( pr.product_name_upper like '%B%'))" gives "%A%"
// and "%B%". Any other shape, even a single stray character, gives an empty list, and the probe
// then reads the lines directly.
QStringList NameSearchPatterns(const QString& line)
{
    // The capture accepts doubled quotes, so a pattern keeps them and can go back between quotes
    // unchanged.
    static const QRegularExpression term(QStringLiteral("\\( pr\\.product_name_upper like '((?:[^']|'')*)'\\)"));
    QString body = line.trimmed();
    const QString head = QStringLiteral("and (");
    if (!body.startsWith(head) || !body.endsWith(QLatin1Char(')')))
        return {};
    body = body.mid(head.size(), body.size() - head.size() - 1);
    const QString separator = QStringLiteral(" and ");
    QStringList out;
    qsizetype at = 0;
    // Each term must start exactly where the previous term and its separator ended; a term is
    // never searched for further along.
    for (;;) {
        const QRegularExpressionMatch m =
            term.match(body, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            return {};
        out << m.captured(1);
        at = m.capturedEnd();
        if (at == body.size())
            return out;
        if (QStringView(body).mid(at, separator.size()) != separator)
            return {};
        at += separator.size();
    }
}

// Asks for one row more than kProbeLimit so NarrowByHits can tell the limit was passed. Name
// patterns are used only when fromWhere[0] is the "from" line and fromWhere[3] the "where" line,
// as in the design select; otherwise the from and where go in unchanged.
QString HitProbeSql(const QStringList& fromWhere, const QStringList& namePatterns)
{
    const QString head = QStringLiteral("select first %1 pr.price_id\n").arg(kProbeLimit + 1);
    if (namePatterns.isEmpty() || fromWhere.size() < 4 || fromWhere[0].trimmed() != QStringLiteral("from") ||
        fromWhere[3].trimmed() != QStringLiteral("where"))
        return head + fromWhere.join(QLatin1Char('\n'));
    // The names are read instead of the lines; the line's own conditions stay below, so the names
    // only choose which lines are looked at, never which are hits.
    QStringList out = fromWhere;
    out[0] = QStringLiteral("from\n  t_price_name nm,");
    QString names;
    for (const QString& pattern : namePatterns)
        names += QStringLiteral("  (nm.name_upper like '") + pattern + QStringLiteral("') and\n");
    // The trailing "and" joins onto the next line, the select's first condition, so the name tests
    // come before the line's own conditions.
    out[3] += QLatin1Char('\n') + names + QStringLiteral("  (pr.product_name_upper = nm.name_upper) and");
    // The plan starts at the name table and fetches the lines through their upper-case name index.
    out << QStringLiteral(
        "plan join (nm natural, pr index (ix_price_name_upper), provider_partner index (pk_t_partner))");
    return head + out.join(QLatin1Char('\n'));
}

} // namespace zelvo::prices
