/*
 * Gives every fuzz target a per-process scratch folder, turns the fuzzer's raw bytes into a
 * QByteArray or a file there, starts the Qt application object a target needs, and builds one
 * shared database. Database() calls EnsureApp first and puts its file in Folder(). On the first
 * call it creates the database from the schema, opens it, starts the transaction and adds forty
 * demo rows. It then uses commitRetaining, so later inputs see those rows while the transaction
 * stays active.
 */
#include "tests/fuzz/FuzzSupport.h"

#include "platform/db/FirebirdEnv.h"
#include "schema/DemoData.h"
#include "schema/Schema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace zelvo::fuzz {

QString Folder()
{
    // Static, so there is one folder per process. If the folder cannot be made, the process
    // aborts, because no target can run without it.
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    return dir.path();
}

QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString WriteInput(const std::uint8_t* data, std::size_t size, const QString& name)
{
    const QString path = QDir(Folder()).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(Bytes(data, size)) != qint64(size))
        std::abort();
    return path;
}

void EnsureApp(bool widgets)
{
    // An application object made earlier is kept as it is, so the first call's widgets choice
    // holds for the rest of the process.
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "zelvo_fuzz";
    static char* argv[] = {name, nullptr};
    if (widgets) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication app(argc, argv);
    } else {
        static QCoreApplication app(argc, argv);
    }
}

FuzzDb& Database()
{
    // Never destroyed: at exit the database layer's own registries may already
    // be gone, and the process's end releases the engine's handles anyway.
    static FuzzDb* made = nullptr;
    if (!made) {
        EnsureApp();
        db::EnsureFirebirdRoot(QCoreApplication::applicationDirPath());
        const QString path = QDir(Folder()).filePath(QStringLiteral("fuzz.fdb"));
        schema::CreateDatabase(path);
        made = new FuzzDb;
        made->db.setDatabaseName(path);
        made->db.open();
        made->tr.start();
        schema::FillDemoData(made->db, made->tr, 40);
        made->tr.commitRetaining();
    }
    return *made;
}

} // namespace zelvo::fuzz
