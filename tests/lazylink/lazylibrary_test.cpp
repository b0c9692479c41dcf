// A library linked through stubs: not loaded until a function of it is called; every argument
// (integers, floating point, variable argument lists, pointers to our callbacks) reaches it and
// every result comes back; threads that make first calls at once each get the right function.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <dlfcn.h>

#include <string>
#include <thread>
#include <vector>

namespace {

bool sqliteLoaded()
{
    void *handle = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

int collectRow(void *rows, int columns, char **values, char **)
{
    auto *out = static_cast<std::vector<std::string> *>(rows);
    for (int i = 0; i < columns; ++i)
        out->push_back(values[i] ? values[i] : "NULL");
    return 0;
}

} // namespace

// One test in this program: the library must still be unloaded when it starts.
TEST(LazyLibrary, OpensOnFirstCallAndPassesEveryArgument)
{
#ifndef ZT_LAZILY_LINKED
    GTEST_SKIP() << "this build links its libraries as usual";
#else
    ASSERT_FALSE(sqliteLoaded());

    // Two threads make their first calls at once, each of another function.
    int version = 0;
    std::string source;
    std::thread first([&] { version = sqlite3_libversion_number(); });
    std::thread second([&] { source = sqlite3_sourceid(); });
    first.join();
    second.join();
    EXPECT_TRUE(sqliteLoaded());
    EXPECT_GE(version, 3000000);
    EXPECT_FALSE(source.empty());

    // A variable argument list with integers, a string and doubles (passed in vector registers).
    char *text = sqlite3_mprintf("%d|%s|%.3f|%lld|%.1f", 42, "pipe", 2.5, 1234567890123LL, -0.5);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "42|pipe|2.500|1234567890123|-0.5");
    sqlite3_free(text);

    // Pointers in and out, a callback of ours called back from the library, doubles through it.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(a, b); INSERT INTO t VALUES (7, 0.25); SELECT a, b * 4 FROM t;",
                           collectRow, &rows, &error),
              SQLITE_OK);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(rows, (std::vector<std::string>{"7", "1.0"}));

    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ? * 2, ? + 1", -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_bind_double(statement, 1, 1.75), SQLITE_OK);
    EXPECT_EQ(sqlite3_bind_int64(statement, 2, 9000000000LL), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_DOUBLE_EQ(sqlite3_column_double(statement, 0), 3.5);
    EXPECT_EQ(sqlite3_column_int64(statement, 1), 9000000001LL);
    sqlite3_finalize(statement);
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
#endif
}
