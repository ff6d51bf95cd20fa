#pragma once
// A data set over one select statement with insert/modify/delete/refresh
// statements, fetched lazily from its open cursor. Rows are kept in a compact
// per-row byte encoding and decoded on access, so a 200,000-row price list with
// some twenty columns stays small.
#include "platform/db/RowCodec.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QByteArray>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

namespace zelvo::db {

class Database;

enum LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)

class DataSet : public QObject {
    Q_OBJECT
public:
    enum State { Inactive, Browse, Edit, Insert };

    DataSet(Database& db, Transaction& tr, QObject* parent = nullptr);
    ~DataSet() override;

    // Statements, replaceable at run time. Setting the select text it already has
    // does nothing; another text closes the data set and, if it was open, opens it again.
    void setSelectSql(const QString& sql);
    QString selectSql() const { return m_selectSql; }
    void setInsertSql(const QString& sql);
    QString insertSql() const { return m_insertSql; }
    void setModifySql(const QString& sql);
    QString modifySql() const { return m_modifySql; }
    void setDeleteSql(const QString& sql);
    QString deleteSql() const { return m_deleteSql; }
    void setRefreshSql(const QString& sql);
    QString refreshSql() const { return m_refreshSql; }

    // Parameters of the select statement (case-insensitive names).
    void setParam(const QString& name, const QVariant& v);
    QVariant param(const QString& name) const;
    void clearParams();
    QStringList paramNames() const; // of the select statement

    void setComponentName(const QString& name) { m_componentName = name; }
    QString componentName() const { return m_componentName; }

    // Opens and positions on the first record: fetches max(initialFetch, 1) rows.
    void open();
    void close();
    bool isOpen() const { return m_state != Inactive; }
    bool isEmpty() const; // no row at all (fetches one row to find out)
    void setInitialFetch(int n) { m_initialFetch = n; }
    int initialFetch() const { return m_initialFetch; }

    // A long list in a fixed order can be opened in the middle. fromKeySql gives the rows from a
    // key on, in the list's order; beforeKeySql the rows before that key, nearest first, with the
    // same columns. Both take the select's parameters plus keyParams. The rows from the key show
    // at once, with up to rowsBefore rows in front of them; the rest before the key comes with
    // fetchBefore() as the user moves up. selectSql() stays the whole list: open(), first() and
    // locate() give it from its start again.
    void openAtKey(const QString& fromKeySql, const QString& beforeKeySql, const QHash<QString, QVariant>& keyParams,
                   int rowsBefore = 0);
    bool hasRowsBefore() const { return m_beforeOpen; }
    // Puts up to n more of the rows before the key in front of the fetched ones; the current
    // record stays the same record. Returns how many came: 0 with none left, while editing or
    // when re-entered.
    int fetchBefore(int n);

    int rowCount() const { return int(m_rows.size()); } // rows fetched so far
    bool allFetched() const { return !m_cursorOpen; }   // to the end; hasRowsBefore() tells the rest
    int fetchMore(int n);                               // returns how many rows came; 0 when re-entered
    void fetchAll();

    int fieldCount() const { return int(m_cols.size()); }
    QString fieldName(int col) const;
    int fieldIndex(const QString& name) const; // case-insensitive, -1 if none
    FieldType fieldType(int col) const;
    int fieldSize(int col) const;  // characters for strings
    int fieldScale(int col) const; // decimal places of numerics
    QStringList fieldNames() const;

    QVariant value(int row, int col) const;
    QVariant value(int row, const QString& field) const;
    QString valueText(int row, int col) const; // exact decimal text for numerics
    bool isNull(int row, int col) const;

    // Current record.
    int recNo() const { return m_recNo; }
    void setRecNo(int row); // beyond the fetched rows fetches up to it; clamps
    bool first();
    bool next();  // false (and eof) at the end
    bool prior(); // false (and bof) at the start
    bool last();  // fetches everything
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    QVariant fieldValue(const QString& field) const; // current row or the edit buffer
    QVariant fieldValue(int col) const;
    QVariant oldFieldValue(const QString& field) const;          // the row as fetched
    void setFieldValue(const QString& field, const QVariant& v); // Edit/Insert only
    void setFieldValue(int col, const QVariant& v);
    bool isModified() const { return m_modified; }

    State state() const { return m_state; }
    void edit();
    void insert(); // the new row goes before the current one
    void append(); // the new row goes after the fetched rows
    void post();   // errors leave the state and the buffer as they were
    void cancel();
    void remove(); // delete statement with the current row, then drop the row
    void refreshRecord();
    bool locate(const QString& field, const QVariant& value, LocateOptions opts = {});

    // insert()/append() take the next generator value for the field when it is empty.
    void setGeneratorField(const QString& field, const QString& generator, int increment = 1);
    QString generatorField() const { return m_genField; }
    QString generatorName() const { return m_genName; }

    // Select parameters named like a master field take the master's current row
    // values; an open detail reopens when the master moves or reopens.
    void setMasterSource(DataSet* master);
    DataSet* masterSource() const { return m_master; }

    Database& database() const { return m_db; }
    Transaction& transaction() const { return m_tr; }

    std::function<void(DataSet&)> beforeOpen, afterOpen, beforePost, afterPost, beforeDelete, afterScroll, onNewRecord;

Q_SIGNALS:
    void opened();
    void closed();
    // The about-to signals come before the row list changes (for item models).
    void aboutToFetchRows(int first, int last);
    void rowsFetched(int first, int last);
    void aboutToPrependRows(int count);
    void rowsPrepended(int count);
    void aboutToInsertRow(int row);
    void aboutToRemoveRow(int row);
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentChanged(int row);
    void stateChanged();

private:
    class Holder;
    friend class Holder;
    struct Col {
        QString name;
        FieldType type;
        unsigned sqlType;
        int size;
    };
    void prepareSelect();
    void startCursor(Statement& cursor, const QVector<QVariant>& inputs, int rowsBefore);
    QVector<QVariant> inputsFor(const Statement& st, const QHash<QString, QVariant>& extra) const;
    std::unique_ptr<Statement> preparedUnlessSame(const std::unique_ptr<Statement>& have, const QString& haveSql,
                                                  const QString& sql) const;
    void closeCursors();
    void rewind(); // the whole list again from its start
    std::vector<char> m_scratch;
    QVector<QVariant> selectInputs() const;
    QList<QByteArray> fetchRows(int n);
    QList<QByteArray> readRows(Statement& cursor, bool& open, int n);
    QList<QByteArray> fetchBeforeRows(int n); // nearest first
    void finishPost(const QVector<QVariant>& values);
    QVector<QVariant> masterValues(QStringList* names = nullptr) const;
    bool matches(int row, int col, const QVariant& key, LocateOptions opts) const;
    QByteArray encodeFetched(const Statement& st) const;
    QByteArray encodeValues(const QVector<QVariant>& values) const;
    QVector<QVariant> decodeRow(int row) const;
    void moveTo(int row, bool notify = true);
    void runWrite(std::unique_ptr<Statement>& st, const QString& sql, const QVector<QVariant>& cur,
                  const QVector<QVariant>& old);
    bool rereadRow(const QVector<QVariant>& cur, const QVector<QVariant>& old, QVector<QVariant>& out);
    QVector<QVariant> paramsFor(const Statement& st, const QVector<QVariant>& cur, const QVector<QVariant>& old) const;
    void startNew(int position);
    void setState(State s);
    void cursorLost();
    void releaseAll();
    void masterMoved();
    void masterOpened();
    void masterClosed();
    int colOrThrow(const QString& field) const;

    Database& m_db;
    Transaction& m_tr;
    QString m_selectSql, m_insertSql, m_modifySql, m_deleteSql, m_refreshSql;
    QString m_componentName;
    QHash<QString, QVariant> m_params;
    std::unique_ptr<Statement> m_select, m_insert, m_modify, m_delete, m_refresh;
    std::unique_ptr<Statement> m_fromKey, m_beforeKey; // opened in the middle (openAtKey)
    Statement* m_cursor = nullptr;                     // where fetched rows come from
    bool m_beforeOpen = false;
    QString m_fromKeySql, m_beforeKeySql;
    std::unique_ptr<Holder> m_holder;
    std::vector<Col> m_cols;
    RowCodec m_codec;               // how m_rows keep their values
    QHash<QString, int> m_colIndex; // upper-case name -> first column of that name
    QList<QByteArray> m_rows;
    bool m_cursorOpen = false;
    bool m_fetching = false;
    int m_initialFetch = 0;
    int m_recNo = -1;
    bool m_eof = true, m_bof = true;
    State m_state = Inactive;
    QVector<QVariant> m_buffer, m_oldBuffer;
    int m_insertPos = -1;
    bool m_modified = false;
    QString m_genField, m_genName;
    int m_genIncrement = 1;
    QPointer<DataSet> m_master;
    QVector<QVariant> m_masterValuesUsed;
    bool m_reopenWithMaster = false;
    QList<QMetaObject::Connection> m_masterConns;
};

} // namespace zelvo::db

Q_DECLARE_OPERATORS_FOR_FLAGS(zelvo::db::LocateOptions)
