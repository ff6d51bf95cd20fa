#pragma once

// The statements of the consolidated price list and the texts its filters write into them.
// Everything here is text: the window puts it into its data sets.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace zelvo::db {
class Database;
class Transaction;
} // namespace zelvo::db

namespace zelvo::prices {

// Line numbers (from 0) of the price list's select statement that the filters rewrite.
inline constexpr int kTypeFilterLine = 24;
inline constexpr int kSearchLine = 25;
inline constexpr int kOrderLine = 26;

// The price list as the window runs it, one text line per list entry (27 lines). The
// discounted price comes from the line's stored copy, so the order "name, then discounted
// price" is one index walk; the value is the one the per-line computation gives.
QStringList DesignSelectLines();
QString DesignSelectSql();
// The same list computing the discounted price per line, as the database's own reference for
// what the window must show (used to prove the stored copy and the order).
QString ReferenceSelectSql();
QString DesignRefreshSql();
QString DesignModifySql();
QString DesignDetailSql();
QString DesignAllOrdersSql();
QString ProductGroupSql();
QString ProductTypeSql();

// The ORDER BY list of the price list: name, then the first column (the discounted price).
QString PriceOrderList();

// The order context the statements are written for.
struct PriceContext {
    int zakazTypeId = 0;
    int point = 0;       // 0 with "all points"
    int clientId = 0;    // the program's current point (owner of new order lines)
    int fromPartner = 0; // the point chosen in the window, also with "all points"
};

struct PriceStatements {
    QString select; // the base: no search, group or type filter
    QString modify;
    QString refresh;
};
PriceStatements BuildPriceStatements(const PriceContext& context, const QString& designSelect,
                                     const QString& designModify, const QString& designRefresh);

// Every occurrence of token, letter case ignored, replaced by value.
QString ReplaceTokenText(const QString& source, const QString& token, const QString& value);
// The text of a single-quoted SQL literal: apostrophes doubled.
QString SqlLiteral(const QString& text);

// Search words: split at blanks, upper-cased; an apostrophe stays part of the word.
QStringList PriceSearchWords(const QString& text);
// "( pr.product_name_upper like '%W%')" per word, joined with " and "; empty for none. The
// stored column is already in capitals (the engine's UPPER, Cyrillic included), so an upper-case
// call per line on it would change no result and cost a function call for every line.
QString PriceSearchCondition(const QString& text);
// The group filter's condition; a group without a number selects the lines without one.
QString ProductGroupCondition(const QVariant& groupId);
// The text written over the type filter line.
QString ProductTypeFilterLine(const QString& typeName);
// The condition of the page with every order of the same product of the same supplier.
QString AllOrdersCondition(const QVariant& partnerId, const QString& productCode);

// A statement line replaced (lines counted from 0 at "\n"); a shorter statement is unchanged.
QString ReplaceLine(const QString& statement, int line, const QString& text);
// A filter line replaced; the plan that the hit narrowing chose goes when no narrowing is left.
QString ReplaceFilterLine(const QString& statement, int line, const QString& text);

// A filtered price list reaches its first screen fast only with the plan that suits the number
// of hits: walking the name index is cheap when hits are dense and reads the whole index for
// nothing when there are few. So the condition is first probed for at most kProbeLimit hits; when
// there are no more, the lines are named by their ids and the engine sorts just those.
inline constexpr int kProbeLimit = 1000;
// Probes statement (a price list select with its filters written in) and returns the same
// statement narrowed to the hit ids when they are few, unchanged when they are many. The ids go
// on the given filter line, so removing that line's filter removes its narrowing too.
// readNames false probes every line itself, as a measure of what the name list saves.
QString NarrowByHits(db::Database& database, db::Transaction& transaction, const QString& statement,
                     int line = kSearchLine, bool readNames = true);

// Positioning by the beginning of a name. The list is sorted by name, so the line to show is the
// first one with the smallest name that begins so in any case. Every such name is at least the
// upper-case prefix (capitals come first in the code page), and the engine finds the first of them
// walking the name index from there, checking the upper-case name index for the rest: the lines
// before it are never read. Null when no line of the list (with the filters of statement) begins so.
QVariant FirstNameStartingWith(db::Database& database, db::Transaction& transaction, const QString& statement,
                               const QString& prefix);

// The price list opened in the middle at a name (db::DataSet::openAtKey): the lines from the name
// on in the list's order, and the lines before it nearest first. Both take the name as kNameKey.
inline constexpr const char16_t* kNameKey = u"zelvo_name_key";
struct NameEntryStatements {
    QString fromName;
    QString beforeName;
};
// Whether the list can be entered at a name: it is in its own order (name, then price) and not
// narrowed to hit ids (a narrowed list is short and read whole anyway).
bool EntersByName(const QString& statement);
NameEntryStatements NameEntry(const QString& statement);

// The statement with its narrowings worked out again from the filters, for a re-read: the lines
// may have changed (a new price list brings new ids).
QString Renarrow(db::Database& database, db::Transaction& transaction, const QString& statement);

// The LIKE patterns (literal text, apostrophes doubled) of a search line holding exactly what
// PriceSearchCondition writes; empty for anything else (a group filter, a narrowed line).
QStringList NameSearchPatterns(const QString& line);
// The statement that probes for hits: fromWhere is the list's text from "from" up to its order.
// With name patterns the probe reads the distinct names of the price lines first and reaches the
// lines through their name index, which is far less to read than every line when names repeat.
QString HitProbeSql(const QStringList& fromWhere, const QStringList& namePatterns);

} // namespace zelvo::prices
