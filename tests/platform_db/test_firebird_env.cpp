// The embedded engine's lock folder: the user's own, whatever /tmp/firebird
// holds, and the same one in every process of the user.
#include "platform/db/FirebirdEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelvo;

namespace {

// Sets or clears an environment variable for one test and puts it back after.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<QByteArray> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = QByteArray(old);
        set(value);
    }
    ~EnvVar() { set(m_old); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            ::setenv(m_name, value->constData(), 1);
        else
            ::unsetenv(m_name);
    }
    const char* m_name;
    std::optional<QByteArray> m_old;
};

} // namespace

TEST(FirebirdEnv, LockFolderIsTheUsersOwn)
{
    QTemporaryDir home;
    QTemporaryDir runtime;
    QTemporaryDir others;
    ASSERT_TRUE(home.isValid() && runtime.isValid() && others.isValid());
    // Another user's folder: "/" for anyone but root, for root one given away.
    QByteArray othersFolder("/");
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(others.path()).constData(), 65534, 65534), 0);
        othersFolder = QFile::encodeName(others.path());
    }
    const QString cache = home.path() + QStringLiteral("/.cache/zelvo-firebird");
    struct Case {
        const char* what;
        std::optional<QByteArray> runtimeDir;
        QString expected;
    };
    const Case cases[] = {
        {"runtime folder of the user's own", QFile::encodeName(runtime.path()),
         runtime.path() + QStringLiteral("/zelvo-firebird")},
        {"no runtime folder", std::nullopt, cache},
        {"empty runtime folder", QByteArray(), cache},
        {"runtime folder that does not exist", QByteArray("/nonexistent/run/user/1"), cache},
        // Someone else's folder (root's /, or another user's): never the lock folder.
        {"runtime folder of another user", othersFolder, cache},
    };
    EnvVar homeVar("HOME", QFile::encodeName(home.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvVar runtimeVar("XDG_RUNTIME_DIR", c.runtimeDir);
        EXPECT_EQ(db::UserLockFolder(), c.expected);
    }
}

TEST(FirebirdEnv, EnsureSetsLockAndTempFolderOnceAndKeepsAGivenOne)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EnvVar homeVar("HOME", QFile::encodeName(home.path()));
    EnvVar runtimeVar("XDG_RUNTIME_DIR", std::nullopt);
    {
        EnvVar lock("FIREBIRD_LOCK", std::nullopt);
        EnvVar tmp("FIREBIRD_TMP", std::nullopt);
        const QString folder = db::EnsureUserLockFolder();
        EXPECT_EQ(folder, home.path() + QStringLiteral("/.cache/zelvo-firebird"));
        EXPECT_EQ(QFile::decodeName(std::getenv("FIREBIRD_LOCK")), folder);
        EXPECT_EQ(QFile::decodeName(std::getenv("FIREBIRD_TMP")), folder);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "other users must not reach the lock tables";
    }
    {
        // A process started with a lock folder (a test, a server) keeps it.
        EnvVar lock("FIREBIRD_LOCK", QByteArray("/somewhere/else"));
        EnvVar tmp("FIREBIRD_TMP", QByteArray("/tmp/x"));
        EXPECT_EQ(db::EnsureUserLockFolder(), QStringLiteral("/somewhere/else"));
        EXPECT_EQ(QByteArray(std::getenv("FIREBIRD_TMP")), QByteArray("/tmp/x"));
    }
}
