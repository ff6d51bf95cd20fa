// The built libraries as the Firebird engine sees them: their exported symbols,
// and the SQL declarations run through a real embedded engine (isql-fb, which
// loads the libraries into its own process, so its environment decides the
// separators).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Build-time paths: the folder with the built libraries and the SQL file with their declarations.
const std::string kUdfDir = ZELVO_TEST_UDF_DIR;
const std::string kDeclarations = ZELVO_TEST_UDF_SQL;

// Runs argv with extra environment variables; stdout and stderr together.
std::string run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                int* exitCode = nullptr)
{
    // One pipe serves both stdout and stderr, so their output arrives interleaved in one string.
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe failed>";
    const pid_t pid = fork();
    // In the child, both streams go into the pipe, the original ends are closed and the extra
    // variables are added to the inherited environment before exec.
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when exec fails; _exit skips the atexit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // The parent must close its write end, or read would never see end of file after the child
    // exits.
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Reaping comes after reading, so a child writing more than the pipe holds is not left
    // blocked.
    waitpid(pid, &status, 0);
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string toCp1251(const std::string& utf8)
{
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    std::string in = utf8;
    // One byte more than the input is enough: CP1251 uses one byte per character, UTF-8 at least
    // one.
    std::string out(in.size() + 1, '\0');
    char* ip = in.data();
    char* op = out.data();
    std::size_t il = in.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // ol is the part of the buffer left unused, so this keeps only the converted bytes.
    out.resize(out.size() - ol);
    return out;
}

std::set<std::string> exportedSymbols(const std::string& library)
{
    std::set<std::string> names;
    // Only symbols the library defines in its dynamic table are listed, one per line as address,
    // type and name.
    std::istringstream lines(run({"nm", "-D", "--defined-only", library}, {}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines that do not split into three fields are skipped.
        if (fields >> address >> type >> name)
            names.insert(name);
    }
    return names;
}

TEST(UdfLibraries, ExportOnlyTheirEntryPoints)
{
    // The sets must match exactly, so any extra exported symbol fails the test.
    EXPECT_EQ(exportedSymbols(kUdfDir + "/brs_udf_2_0_2_51.so"),
              (std::set<std::string>{"FloatToStr", "RoundMoney", "RoundTo"}));
    EXPECT_EQ(exportedSymbols(kUdfDir + "/brs_udf.so"), (std::set<std::string>{"UpperCase"}));
}

TEST(UdfLibraries, LoadByTheirExactNamesAndCarryTheirVersion)
{
    for (const char* name : {"brs_udf_2_0_2_51", "brs_udf"}) {
        const std::string path = kUdfDir + "/" + name + ".so";
        // symlink_status makes a symlink fail the check: a real file must exist under this exact
        // name.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
        // Loads on its own (libib_util resolved, no undefined symbols) and works.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        if (std::string(name) == "brs_udf") {
            // The returned buffer belongs to the caller, who frees it with free below.
            auto upper = reinterpret_cast<char* (*)(const char*)>(dlsym(handle, "UpperCase"));
            ASSERT_NE(upper, nullptr);
            char* text = upper("abc\xE0");
            EXPECT_STREQ(text, "ABC\xC0");
            std::free(text);
        } else {
            auto roundTo = reinterpret_cast<double (*)(const double*, const int*)>(dlsym(handle, "RoundTo"));
            ASSERT_NE(roundTo, nullptr);
            // 2.675 is stored just below itself as a double, so two places after the point give
            // the expected 2.67; negative digits count places after the point.
            const double value = 2.675;
            const int digits = -2;
            EXPECT_EQ(roundTo(&value, &digits), 2.67);
            EXPECT_NE(dlsym(handle, "RoundMoney"), nullptr);
            EXPECT_NE(dlsym(handle, "FloatToStr"), nullptr);
        }
        dlclose(handle);

        // The version strings are read from the .note.zelvo section as readelf prints them.
        const std::string note = run({"readelf", "-p", ".note.zelvo", path}, {});
        EXPECT_NE(note.find("ZELVO_UDF_VERSION=2.0.2.51"), std::string::npos) << note;
        EXPECT_NE(note.find("FileDescription="), std::string::npos) << note;
    }
    // The description with non-ASCII text is searched for in the raw bytes of brs_udf.so only.
    std::ifstream file(kUdfDir + "/brs_udf.so", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(bytes.find("FileDescription=Библиотека функций для баз данных FireBird"), std::string::npos);
}

// One database with the declarations and a small goods table, made once.
class UdfInEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp replaces the X's in place, so tmpl names the created folder afterwards.
        char tmpl[] = "/tmp/zelvo-udf-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_db = m_dir + "/udf.fdb";
        std::ifstream decl(kDeclarations);
        const std::string declarations((std::istreambuf_iterator<char>(decl)), {});
        ASSERT_FALSE(declarations.empty()) << kDeclarations;
        // isql creates the database itself, so attach is false; the declarations and goods rows
        // are converted to WIN1251 to match the database's character set.
        const std::string out =
            isql("SET SQL DIALECT 3;\n"
                 "CREATE DATABASE '" +
                     m_db + "' USER 'SYSDBA' PASSWORD 'x' DEFAULT CHARACTER SET WIN1251;\n" + toCp1251(declarations) +
                     "\nCOMMIT;\n"
                     "CREATE TABLE T_GOODS (ID INTEGER, NAME VARCHAR(100));\nCOMMIT;\n" +
                     toCp1251("INSERT INTO T_GOODS VALUES (1, 'аспирин Бaйер');\n"
                              "INSERT INTO T_GOODS VALUES (2, 'Анальгин');\n"
                              "INSERT INTO T_GOODS VALUES (3, 'АСПИРИН-C');\n") +
                     "COMMIT;\n",
                 "C", /*attach=*/false);
        // A failed statement shows as "Statement failed" in the combined output.
        ASSERT_EQ(out.find("Statement failed"), std::string::npos) << out;
        ASSERT_TRUE(fs::exists(m_db)) << out;
    }

    static void TearDownTestSuite()
    {
        // Removes the folder with the database and scripts, unless setup failed before making it.
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    // Runs a script (Windows-1251 bytes) in isql-fb with LC_ALL=locale.
    static std::string isql(const std::string& script, const std::string& locale, bool attach = true)
    {
        // Every call rewrites the same script file, so calls run one after another.
        const std::string path = m_dir + "/script.sql";
        // Binary mode keeps the code page bytes unchanged.
        std::ofstream(path, std::ios::binary) << script;
        // The connection character set matches the script's WIN1251 bytes.
        std::vector<std::string> argv = {"isql-fb", "-q", "-ch", "WIN1251"};
        if (attach) {
            argv.insert(argv.end(), {"-user", "SYSDBA", m_db});
        }
        argv.insert(argv.end(), {"-i", path});
        // The Firebird root whose udf/ folder holds the libraries just built.
        const std::string root = fs::path(kUdfDir).parent_path().string();
        // LC_ALL is set in isql's own environment, where the libraries run, so the locale under
        // test reaches them.
        return run(argv, {{"LC_ALL", locale}, {"FIREBIRD", root}});
    }

    // Values of "select '[' || expr || ']' as Vn" lines, in order.
    static std::vector<std::string> bracketed(const std::string& output)
    {
        std::vector<std::string> values;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const auto open = line.find('[');
            const auto close = line.rfind(']');
            // With SET LIST ON each column prints as its name and value; rfind takes the last
            // closing bracket, so a value may itself contain brackets.
            if (line.rfind("V", 0) == 0 && open != std::string::npos && close != std::string::npos && close > open)
                values.push_back(line.substr(open + 1, close - open - 1));
        }
        return values;
    }

    static std::vector<std::string> select(const std::vector<std::string>& expressions, const std::string& locale)
    {
        // Brackets keep empty results and leading or trailing spaces visible in the output.
        std::string script = "SET LIST ON;\n";
        for (std::size_t i = 0; i < expressions.size(); ++i)
            script +=
                "select '[' || (" + expressions[i] + ") || ']' as V" + std::to_string(i) + " from rdb$database;\n";
        const std::string out = isql(script, locale);
        // EXPECT rather than ASSERT, as this helper returns a value; the test still fails and the
        // parsed values come back.
        EXPECT_EQ(out.find("Statement failed"), std::string::npos) << out;
        return bracketed(out);
    }

    static inline std::string m_dir;
    static inline std::string m_db;
};

TEST_F(UdfInEngine, RoundingThroughSql)
{
    // Each check compares inside SQL and yields ok or no, so a failure shows its position: 12.5
    // and 13.5 go to the even neighbours 12 and 14, and positive digits round left of the point,
    // 1234 with 2 giving 1200.
    const auto v = select(
        {
            "iif(RoundTo(2.675, -2) = 2.67e0, 'ok', 'no')",
            "iif(RoundTo(1.005, -2) = 1e0, 'ok', 'no')",
            "iif(RoundTo(12.5, 0) = 12e0 and RoundTo(13.5, 0) = 14e0, 'ok', 'no')",
            "iif(RoundTo(1234, 2) = 1200e0, 'ok', 'no')",
            "iif(RoundTo(2.675, 254) = 2.67e0, 'ok', 'no')",
            "iif(RoundMoney(2.675) = 2.67e0 and RoundMoney(-0.125) = -0.12e0, 'ok', 'no')",
            "iif(RoundTo(1e300, -128) = 1e300, 'ok', 'no')",
        },
        "C");
    EXPECT_EQ(v, std::vector<std::string>(7, "ok"));
}

TEST_F(UdfInEngine, MoneyTextFollowsTheEngineProcessLocale)
{
    // A null or empty format gives two decimals and the same trailing bytes in every expected
    // list; in '#,##0.00;(#,##0.00)' the part after the semicolon shapes negatives.
    const std::vector<std::string> expressions = {
        "FloatToStr(1234567.891, null)",
        "FloatToStr(0.125, null)",
        "FloatToStr(-5, '')",
        "FloatToStr(0, null)",
        "FloatToStr(-1234.5, '#,##0.00;(#,##0.00)')",
        toCp1251("FloatToStr(1234.5, '0.0\" руб.\"')"),
    };
    const std::vector<std::string> russian = {
        "1\xA0"
        "234\xA0"
        "567,89\xF0.",
        "0,13\xF0.",
        "-5,00\xF0.",
        "0,00\xF0.",
        "(1\xA0"
        "234,50)",
        "1234,5 \xF0\xF3\xE1.",
    };
    // Both Russian locales must give the same bytes, as grouping and decimal separators come from
    // locale data, not the encoding.
    EXPECT_EQ(select(expressions, "ru_RU.UTF-8"), russian);
    EXPECT_EQ(select(expressions, "ru_RU.CP1251"), russian);
    const std::vector<std::string> plain = {
        "1234567.89\xF0.", "0.13\xF0.", "-5.00\xF0.", "0.00\xF0.", "(1234.50)", "1234.5 \xF0\xF3\xE1.",
    };
    // Under C there is no grouping and the decimal separator is a point.
    EXPECT_EQ(select(expressions, "C"), plain);
}

TEST_F(UdfInEngine, TooLongTextIsRefusedByTheEngineNotOverrun)
{
    // 300 characters exceed the 255 the declaration allows, so the engine refuses the argument
    // before the library runs.
    const std::string longFormat(300, '0');
    // 18 integer digits, a point and 253 zeros make 272 characters, over the 255-character result.
    const std::string tooLongResult = "0." + std::string(253, '0'); // 18 integer digits + 254
    const std::string out = isql("SET LIST ON;\n"
                                 "select FloatToStr(1, '" +
                                     longFormat +
                                     "') as V0 from rdb$database;\n"
                                     "select FloatToStr(123456789012345678e0, '" +
                                     tooLongResult +
                                     "') as V1 from rdb$database;\n"
                                     "select '[' || FloatToStr(1, null) || ']' as V2 from rdb$database;\n",
                                 "C");
    EXPECT_NE(out.find("expected length 255, actual 300"), std::string::npos) << out;
    EXPECT_NE(out.find("expected length 255, actual 272"), std::string::npos) << out;
    EXPECT_EQ(bracketed(out), std::vector<std::string>{"1.00\xF0."}) << out; // the engine goes on
}

TEST_F(UdfInEngine, UpperCaseSearchFindsAnyLetterCase)
{
    // Row 1 contains a Latin letter among the Cyrillic ones, which must come out as its Latin
    // capital.
    const std::string out =
        isql(toCp1251("SET LIST ON;\n"
                      "select ID as VID from T_GOODS where ( UpperCase(NAME) like '%АСПИРИН%') order by ID;\n"
                      "select '[' || UpperCase(NAME) || ']' as V from T_GOODS where ID = 1;\n"
                      "select '[' || UpperCase('') || ']' as V from rdb$database;\n"
                      "select '[' || UpperCase('ёжик в тумане, 1:0') || ']' as V from rdb$database;\n"),
             "ru_RU.UTF-8");
    ASSERT_EQ(out.find("Statement failed"), std::string::npos) << out;
    std::vector<std::string> ids;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("VID", 0) == 0)
            ids.push_back(line.substr(line.find_last_of(' ') + 1));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(bracketed(out),
              (std::vector<std::string>{toCp1251("АСПИРИН БAЙЕР"), "", toCp1251("ЁЖИК В ТУМАНЕ, 1:0")}));
}

TEST_F(UdfInEngine, UpperCaseAgreesWithTheEngineUpperOnEveryAssignedByte)
{
    // The *_UPPER columns are filled with the engine's UPPER() while searches
    // use UpperCase(): both must give the same capitals. 0x98 is unassigned in
    // the code page; the engine's table maps it to nothing, ours keeps it.
    const std::string out = isql("SET LIST ON;\nSET TERM ^ ;\n"
                                 "EXECUTE BLOCK RETURNS (VBYTE INTEGER) AS\n"
                                 "DECLARE N INTEGER = 1;\n"
                                 "DECLARE S VARCHAR(1) CHARACTER SET WIN1251;\n"
                                 "BEGIN\n"
                                 "  WHILE (N < 256) DO BEGIN\n"
                                 "    S = CAST(ASCII_CHAR(N) AS VARCHAR(1) CHARACTER SET WIN1251);\n"
                                 "    IF (UPPER(S) IS DISTINCT FROM UpperCase(S)) THEN BEGIN VBYTE = N; SUSPEND; END\n"
                                 "    N = N + 1;\n"
                                 "  END\n"
                                 "END^\nSET TERM ; ^\n",
                                 "C");
    ASSERT_EQ(out.find("Statement failed"), std::string::npos) << out;
    std::vector<std::string> differing;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("VBYTE", 0) == 0)
            differing.push_back(line.substr(line.find_last_of(' ') + 1));
    // 152 is 0x98 in decimal; any other entry means the two uppercase tables disagree.
    EXPECT_EQ(differing, std::vector<std::string>{"152"});
}

} // namespace
