// pppd dial-up against a peers folder, an interface folder and a stand-in
// for the pppd program (no modem here) that writes pppd's own log lines.
#include "platform/dialup/PppdDialup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvo::dialup;

namespace {

// DialAndWait pumps the event loop, so an application object must exist. Later calls find it and
// return at once. argc and argv are static because QCoreApplication keeps using them for as long
// as it lives.
void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_platform_dialup";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Parent folders are made first, so a path such as "eth0/flags" under netDir can be written in one
// call. The ASSERT here leaves only this helper on failure, not the calling test.
void Write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class Pppd : public ::testing::Test {
protected:
    // Each test gets a new temporary folder with empty peers and net folders. The file at
    // paths.pppd is only written when Program() runs.
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(dir.isValid());
        paths.peersDir = dir.filePath(QStringLiteral("peers"));
        paths.netDir = dir.filePath(QStringLiteral("net"));
        paths.pppd = dir.filePath(QStringLiteral("pppd"));
        QDir().mkpath(paths.peersDir);
        QDir().mkpath(paths.netDir);
    }
    // The stand-in writes these lines and exits with this status; it records
    // its arguments.
    void Program(const QStringList& lines, int exitStatus)
    {
        // The script's first line writes every argument it got into the file "args", so a test can
        // check what PppdDialup ran it with.
        QByteArray script = "#!/bin/sh\necho \"$@\" > " + dir.filePath(QStringLiteral("args")).toUtf8() + "\n";
        for (const QString& l : lines)
            script += "echo '" + l.toUtf8() + "'\n";
        script += "exit " + QByteArray::number(exitStatus) + "\n";
        Write(paths.pppd, script);
        // Owner read, write and execute, so PppdDialup can start the script as a program.
        QFile::setPermissions(paths.pppd, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QList<std::tuple<int, int, QString>> DialAndWait(PppdDialup& d, const QString& entry)
    {
        QList<std::tuple<int, int, QString>> reports;
        // The callback appends to reports, which is captured by reference, so reports must stay
        // alive while d can still report.
        d.Dial(entry, [&](int state, int error, const QString& text) { reports.append({state, error, text}); });
        QElapsedTimer t;
        t.start();
        // Events are handled until a kDisconnected report arrives or 10 seconds pass. On time-out,
        // whatever arrived is returned, so a run that never ends shows up as a wrong state list,
        // not a hang.
        while ((reports.isEmpty() || std::get<0>(reports.last()) != kDisconnected) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return reports;
    }

    QTemporaryDir dir;
    PppdPaths paths;
};

} // namespace

TEST_F(Pppd, PhonebookIsThePeersFolder)
{
    // Peer files named "office", "home-2", ".hidden" and "-detach".
    for (const char* name : {"office", "home-2", ".hidden", "-detach"})
        Write(QDir(paths.peersDir).filePath(QString::fromLatin1(name)), "/dev/ttyS0\n");
    PppdDialup d(paths);
    // Entries() lists the peers folder sorted, without names starting with '.' or '-'.
    EXPECT_EQ(d.Entries(), (QStringList{QStringLiteral("home-2"), QStringLiteral("office")}));
    EXPECT_NO_THROW(d.ReadEntryParams(QStringLiteral("office")));
    // A missing entry, a path leaving the folder, an empty name and a name starting with '-' all
    // throw DialupError. Dial() also refuses a name starting with "--", so such a name never
    // reaches the program's arguments.
    for (const char* bad : {"gone", "../etc/passwd", "", "-detach"})
        EXPECT_THROW(d.ReadEntryParams(QString::fromLatin1(bad)), DialupError) << bad;
    EXPECT_THROW(d.Dial(QStringLiteral("--option"), {}), DialupError);

    // A peers folder that does not exist gives an empty list, not an error.
    PppdDialup none(PppdPaths{dir.filePath(QStringLiteral("missing")), paths.pppd, paths.netDir});
    EXPECT_TRUE(none.Entries().isEmpty());
}

TEST_F(Pppd, ProgressFromTheLogAndErrorsFromTheExitStatus)
{
    Write(QDir(paths.peersDir).filePath(QStringLiteral("office")), "/dev/ttyS0\n");
    struct Case {
        const char* name;
        QStringList log;
        int exitStatus;
        QList<int> states;
        int error;
    };
    // kOpenPort comes first and kDisconnected last in every case. kConnectDevice appears only when
    // a chat "Script" line is logged. The exit status chooses the error: 0 gives 0, 8 gives 708,
    // and 16 gives kErrorPortDisconnected.
    const QList<Case> cases = {
        {"connects and ends",
         {"Script /usr/sbin/chat -v -f /etc/chatscripts/office finished (pid 1), status = 0x0",
          "Serial connection established.", "Using interface ppp0", "Connect: ppp0 <--> /dev/ttyS0",
          "PAP authentication succeeded", "local  IP address 10.0.0.2", "remote IP address 10.0.0.1"},
         0,
         {kOpenPort, kConnectDevice, kDeviceConnected, kAllDevicesConnected, kAuthenticate, kAuthenticated, kProjected,
          kConnected, kDisconnected},
         0},
        {"no answer",
         {"Script /usr/sbin/chat finished (pid 1), status = 0x3", "Connect script failed"},
         8,
         {kOpenPort, kConnectDevice, kDisconnected},
         708},
        {"modem hung up",
         {"Serial connection established.", "Modem hangup"},
         16,
         {kOpenPort, kDeviceConnected, kDisconnected},
         kErrorPortDisconnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program(c.log, c.exitStatus);
        // A new PppdDialup for each case, after Program() has rewritten the script and the args
        // file will be rewritten by the run.
        PppdDialup d(paths);
        const auto reports = DialAndWait(d, QStringLiteral("office"));
        QList<int> states;
        for (const auto& r : reports)
            states << std::get<0>(r);
        EXPECT_EQ(states, c.states);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(std::get<1>(reports.last()), c.error);
        EXPECT_EQ(std::get<2>(reports.last()).isEmpty(), c.error == 0);
        QFile args(dir.filePath(QStringLiteral("args")));
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        // trimmed() drops the newline that echo adds after the arguments.
        EXPECT_EQ(args.readAll().trimmed(), "call office nodetach");
    }
}

TEST_F(Pppd, AConnectionIsAPppInterfaceThatIsUp)
{
    PppdDialup d(paths);
    EXPECT_EQ(d.ActiveConnections(), 0);
    Write(QDir(paths.netDir).filePath(QStringLiteral("eth0/flags")), "0x1003\n");
    Write(QDir(paths.netDir).filePath(QStringLiteral("ppp1/flags")), "0x1090\n");
    EXPECT_EQ(d.ActiveConnections(), 0);
    Write(QDir(paths.netDir).filePath(QStringLiteral("ppp0/flags")), "0x10d1\n");
    EXPECT_EQ(d.ActiveConnections(), 1);

    // A missing interface folder throws, unlike a missing peers folder, which only gives an empty
    // list.
    PppdDialup broken(PppdPaths{paths.peersDir, paths.pppd, dir.filePath(QStringLiteral("nonet"))});
    EXPECT_THROW(broken.ActiveConnections(), DialupError);
}
