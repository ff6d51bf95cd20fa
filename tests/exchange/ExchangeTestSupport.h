/*
 * Shared setup for exchange tests. ExchangeFixture gives each test a demo database, a program
 * folder holding its ini file and a program file with known content, an optional local exchange
 * server, and a RecordingSink that keeps everything an ExchangeRun reports. StartServer must come
 * before Answer, since it creates the server and writes the server address into the ini. Open must
 * come before Documents, TickOnly or RunFailure, since it builds the run those use. The free
 * helpers build Windows-1251 text, decimal text in the local form, and zip archives in memory.
 */
#pragma once
#include <cstdlib>
#include <cstring>
#include <zip.h>
// A workstation for exchange tests: a demo database, the stand-in exchange
// server, a program folder with its configuration file, and a sink that
// records what the window would show.
#include "core/IniFile.h"
#include "core/Locale.h"
#include "exchange/ExchangeFolders.h"
#include "exchange/ExchangeRun.h"
#include "exchange/ExchangeSink.h"
#include "platform/db/Query.h"
#include "platform/text/Cp1251.h"
#include "tests/support/NetServers.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zelvo::exchange::test {

using net::test::ExchangeServer;
using net::test::ReadAll;
using net::test::WriteAll;

// Each callback appends to its own list in call order, and RequestQuit only counts. onPane, when
// set, lets a test react to each pane line as it arrives.
struct RecordingSink : ExchangeSink {
    QStringList pane;
    QStringList transfer;
    QStringList priceStatus;
    QStringList logErrors;
    int quits = 0;
    std::function<void(const QString&)> onPane;

    void AddPaneLine(const QString& text) override
    {
        pane << text;
        if (onPane)
            onPane(text);
    }
    void SetTransferText(const QString& text) override { transfer << text; }
    void SetPriceStatusText(const QString& text) override { priceStatus << text; }
    void ShowLogError(const QString& text) override { logErrors << text; }
    void RequestQuit() override { ++quits; }

    // Pane lines without the time at their end.
    QStringList Texts() const
    {
        // Cuts each line after its last blank and keeps the blank: "Sent 3 12:00:01" becomes "Sent
        // 3 ". A line without a blank is kept whole.
        QStringList out;
        for (const QString& line : pane) {
            const qsizetype blank = line.lastIndexOf(QLatin1Char(' '));
            out << (blank >= 0 ? line.left(blank + 1) : line);
        }
        return out;
    }
};

inline QByteArray W(const QString& text)
{
    return cp1251::encode(text);
}

// Lines joined with CR LF after each, in Windows-1251.
inline QByteArray Lines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines)
        out += W(l) + "\r\n";
    return out;
}

// A decimal number as the workstation writes and reads it.
inline QString Local(const QString& pointed)
{
    // Every point becomes the workstation's decimal separator: 12.5 becomes 12,5 where the
    // separator is a comma.
    QString t = pointed;
    t.replace(QLatin1Char('.'), core::DecimalSeparator());
    return t;
}

class ExchangeFixture : public ::testing::Test {
protected:
    // These match OWNER_ID 1000 and FROM_PARTNER_ID 1001 in the orders AddOrder inserts, and the
    // partner whose name SetUp reads.
    static constexpr int kOwner = 1000;
    static constexpr int kPoint = 1001;

    void SetUp() override
    {
        // Stops the test before any helper uses a folder that failed to be created.
        ASSERT_TRUE(prog.isValid());
        ini = std::make_unique<core::IniFile>(QDir(prog.path()).filePath(QStringLiteral("Zelvo.ini")));
        WriteAll(ProgramFile(), "old program");
        // The point's name comes from the database, so Open can report the same name the data
        // holds.
        pointName = db::SelectValue(t.db(), t.tr(),
                                    QStringLiteral("select partner_name from t_partner where partner_id = 1001"))
                        .toString();
    }

    void StartServer(const QStringList& args = {})
    {
        server = std::make_unique<ExchangeServer>(args);
        // Points the run at this server through the ini's ServerName, written in MAIN_SECTION.
        Set(QStringLiteral("ServerName"), QString::fromLatin1(server->BaseUrl()));
    }

    void Set(const QString& key, const QString& value, const QString& section = QStringLiteral("MAIN_SECTION"))
    {
        ini->WriteString(section, key, value);
    }

    // The server's answer file (url.txt, price.txt, otkaz.txt, income.txt, files/...).
    void Answer(const QString& name, const QByteArray& data) { WriteAll(QDir(server->Root()).filePath(name), data); }

    QString ProgramFile() const { return QDir(prog.path()).filePath(QStringLiteral("Zelvo")); }
    QString Prog(const QString& name) const { return QDir(prog.path()).filePath(name); }

    ExchangeRun& Open()
    {
        const QString name = pointName;
        // Replaces any earlier run. The point lookup returns a copy of the name taken here, so
        // later changes to pointName do not reach it.
        run = std::make_unique<ExchangeRun>(ExchangeRun::Context{t.db(), t.tr(), *ini, kOwner,
                                                                 [name] {
                                                                     return OwnPoint{kPoint, name};
                                                                 },
                                                                 &sink, prog.path(), ProgramFile()});
        return *run;
    }

    // Only these orders stay ticked.
    void TickOnly(const QList<int>& ids)
    {
        // Each document's sendFlag becomes whether its id is listed, so every unlisted document is
        // cleared.
        for (ExchangeDocument& d : run->Documents())
            d.sendFlag = ids.contains(d.docId);
    }

    // Runs and returns the failure text, or "" when the run finished.
    QString RunFailure()
    {
        // Any std::exception becomes its text through FailureText. A run that returns normally
        // gives an empty string.
        try {
            run->Run();
        } catch (const std::exception& e) {
            return FailureText(e);
        }
        return {};
    }

    QVariant One(const QString& sql) { return db::SelectValue(t.db(), t.tr(), sql); }
    // A NULL or non-numeric result counts as 0 through QVariant::toInt.
    int Count(const QString& sql) { return One(sql).toInt(); }

    QStringList LogLines() const
    {
        // The log is decoded from Windows-1251 and split on CR LF. The empty piece after the final
        // CR LF is dropped so it does not count as a line.
        QString text = cp1251::decode(ReadAll(Prog(QStringLiteral("Log.Log"))));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Plain files only, sorted by name, so comparisons do not depend on directory order.
    QStringList Files(const QString& folder) const { return QDir(Prog(folder)).entryList(QDir::Files, QDir::Name); }

    // An order of supplier 1 from point 1001 with the given lines (code, name,
    // price, count); no lines gives an empty order.
    void AddOrder(int id, const QString& comment, const QList<std::tuple<QString, QString, double, double>>& lines)
    {
        db::Query h(t.db(), t.tr());
        // The header is fixed to supplier 1, point 1001, owner 1000 and one date. An empty comment
        // is stored as NULL.
        h.setSql(QStringLiteral(
            "insert into T_PROVIDER_ZAKAZ_HEAD (PROVIDER_ZAKAZ_HEAD_ID, PROVIDER_ZAKAZ_HEAD_DATE, PROVIDER_PARTNER_ID, "
            "PROVIDER_ZAKAZ_HEAD_COMMENT, FROM_PARTNER_ID, OWNER_ID) values (:ID, :DT, 1, :CMT, 1001, 1000)"));
        h.setParam(QStringLiteral("ID"), id);
        h.setParam(QStringLiteral("DT"), QDate(2008, 12, 25));
        h.setParam(QStringLiteral("CMT"), comment.isEmpty() ? QVariant() : QVariant(comment));
        h.exec();
        db::Query d(t.db(), t.tr());
        d.setSql(QStringLiteral(
            "insert into T_PROVIDER_ZAKAZ_DETAIL (PROVIDER_ZAKAZ_HEAD_ID, PRODUCT_CODE, PRODUCT_NAME, PRODUCT_PRICE, "
            "PROVIDER_ZAKAZ_COUNT, PRODUCT_NAME_UPPER, PRICE_DATE) values (:ID, :CODE, :NAME, :PRICE, :CNT, :NAME, "
            "current_date)"));
        // One detail statement is reused for every line. PRODUCT_NAME_UPPER gets the name exactly
        // as given, not upper-cased.
        for (const auto& [code, name, price, count] : lines) {
            d.setParam(QStringLiteral("ID"), id);
            d.setParam(QStringLiteral("CODE"), code);
            d.setParam(QStringLiteral("NAME"), name);
            d.setParam(QStringLiteral("PRICE"), price);
            d.setParam(QStringLiteral("CNT"), count);
            d.exec();
        }
        // Commits the order so other connections see it, while the shared transaction stays open.
        t.tr().commitRetaining();
    }

    bool Sent(int id)
    {
        // An order counts as sent once its send date is not NULL.
        return One(QStringLiteral("select provider_zakaz_send_date from t_provider_zakaz_head where "
                                  "provider_zakaz_head_id = %1")
                       .arg(id))
            .isValid();
    }

    // 17-field price line with the given price text and price list id.
    static QString PriceLine(int n, const QString& price, int listId)
    {
        // %1 fills both the product number and the code P<n>, %2 the price text, and %3 the price
        // list id. All other fields are fixed.
        return QStringLiteral("Товар %1 для проверки "
                              "загрузки|Производитель|Россия|P%1|%2|3|Группа|01.01.2030|%3|10|0|уп.|10|1|10|0|0")
            .arg(n)
            .arg(price)
            .arg(listId);
    }

    static QString IncomeLine(int key, const QString& number, const QString& code, const QString& count,
                              const QString& name = QStringLiteral("Анальгин 0,5 г"),
                              const QString& seria = QStringLiteral("Серия A 1"))
    {
        // The key fills %1. The multi-argument arg fills %2 to %7 with number, the fixed date in
        // the workstation's format, code, count, name and series, and the other fields stay fixed.
        return QStringLiteral("%1|%2|%3|%4|%5|10.5|10|11.55|2.1|23.1|4810000000001|Вендор|Беларусь|%6|9.5|15|%7")
            .arg(key)
            .arg(number, core::FormatDate(QDate(2008, 12, 25)), code, count, name, seria);
    }

    static QString RefusalLine(int id, const QString& code)
    {
        // The id fills both the first field and the document number. The price is 12.5 written
        // with the local decimal separator.
        return QStringLiteral("%1|x|ОТК-%1|Нет на складе|%2|Товар %2|Вендор|%3|1|2")
            .arg(id)
            .arg(code, Local(QStringLiteral("12.5")));
    }

    zelvo::test::TestDb t{300};
    QTemporaryDir prog;
    std::unique_ptr<core::IniFile> ini;
    std::unique_ptr<ExchangeServer> server;
    RecordingSink sink;
    // Members are destroyed in reverse order, so the run goes first, before the sink, server, ini
    // and database it uses.
    std::unique_ptr<ExchangeRun> run;
    QString pointName;
};

// An update archive with these entries, as bytes.
inline QByteArray Zip(const QList<std::pair<QString, QByteArray>>& entries)
{
    // The archive is built in a temporary folder that is removed on return, after its bytes have
    // been read.
    QTemporaryDir dir;
    const QString path = dir.filePath("a.zip");
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        // Each entry gets its own malloc'd copy. The final 1 passed to zip_source_buffer hands
        // that copy to libzip to free.
        void* copy = std::malloc(size_t(data.size()) + 1);
        std::memcpy(copy, data.constData(), size_t(data.size()));
        zip_source_t* s = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
        // Names are stored as UTF-8, and a repeated name replaces the earlier entry.
        EXPECT_GE(zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0)
            << name.toStdString();
    }
    // zip_close writes the archive to disk. A failure is recorded as a test failure, but the file
    // is still read and returned.
    EXPECT_EQ(zip_close(z), 0);
    return ReadAll(path);
}

} // namespace zelvo::exchange::test
