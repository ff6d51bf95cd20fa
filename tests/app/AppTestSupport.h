#pragma once
// Shared pieces of the program-shell tests: a Qt application for the whole
// binary, a program folder of the test's own, recorded program starts.
#include "tests/support/TestDb.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelvo::test {

struct StartedProgram {
    QString program;
    QStringList args;
};

// Every test gets: an empty program folder, no queued dialog answers, a
// fixed station identifier, program starts recorded instead of made, and
// a placement store of its own.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a configuration file into the program folder (UTF-8 text is
    // written as Windows-1251, as the program keeps it).
    QString writeIni(const QString& name, const QString& text);
    // Reads a configuration value the way the program does.
    QString iniValue(const QString& file, const QString& section, const QString& key);
    // The default configuration file of the test program.
    QString defaultIni() const;

    QTemporaryDir programDir;
    QTemporaryDir configHome;
    QList<StartedProgram> started;
};

} // namespace zelvo::test
