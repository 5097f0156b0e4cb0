// The built module exports exactly the names it may export, every one of them resolves, none of
// them is an ODBC 3 name, and the unixODBC Driver Manager loads it and calls it (its calls show
// in the trace). No server is needed.

#include <dlfcn.h>
#include <elf.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

using quill::testing::TempFolder;
using quill::testing::WriteFile;

// Every name the module may export: the ODBC 2.x functions and the driver's own entries.
const std::set<std::string> kAllowed = {
    "SQLAllocConnect",
    "SQLAllocEnv",
    "SQLAllocStmt",
    "SQLBindCol",
    "SQLCancel",
    "SQLColAttributes",
    "SQLConnect",
    "SQLDescribeCol",
    "SQLDisconnect",
    "SQLError",
    "SQLExecDirect",
    "SQLExecute",
    "SQLFetch",
    "SQLFreeConnect",
    "SQLFreeEnv",
    "SQLFreeStmt",
    "SQLGetCursorName",
    "SQLNumResultCols",
    "SQLPrepare",
    "SQLRowCount",
    "SQLSetCursorName",
    "SQLTransact",
    "SQLColumns",
    "SQLDriverConnect",
    "SQLGetConnectOption",
    "SQLGetData",
    "SQLGetFunctions",
    "SQLGetInfo",
    "SQLGetStmtOption",
    "SQLGetTypeInfo",
    "SQLParamData",
    "SQLPutData",
    "SQLSetConnectOption",
    "SQLSetStmtOption",
    "SQLSpecialColumns",
    "SQLStatistics",
    "SQLTables",
    "SQLBrowseConnect",
    "SQLColumnPrivileges",
    "SQLDescribeParam",
    "SQLExtendedFetch",
    "SQLForeignKeys",
    "SQLMoreResults",
    "SQLNativeSql",
    "SQLNumParams",
    "SQLParamOptions",
    "SQLPrimaryKeys",
    "SQLProcedureColumns",
    "SQLProcedures",
    "SQLSetPos",
    "SQLSetScrollOptions",
    "SQLTablePrivileges",
    "SQLBindParameter",
    "DllRegisterServer",
    "DllUnregisterServer",
    "SQLDummyOrdinal",
    "dconn_FDriverConnectProc",
    "DllMain",
    "ConfigDSN",
};

// Exporting any of these would make the Driver Manager treat the driver as ODBC 3.
const char* const kOdbc3Names[] = {
    "SQLAllocHandle",  "SQLAllocHandleStd", "SQLFreeHandle",     "SQLGetDiagRec",
    "SQLGetDiagField", "SQLEndTran",        "SQLFetchScroll",    "SQLCloseCursor",
    "SQLSetEnvAttr",   "SQLGetEnvAttr",     "SQLSetConnectAttr", "SQLGetConnectAttr",
    "SQLSetStmtAttr",  "SQLGetStmtAttr",    "SQLColAttribute",   "SQLBindParam",
    "SQLCopyDesc",     "SQLGetDescField",   "SQLGetDescRec",     "SQLSetDescField",
    "SQLSetDescRec",   "SQLBulkOperations", "SQLCancelHandle",
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The defined, globally visible symbols of an ELF64 shared object's dynamic symbol table, read
// from the file itself.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::string image = ReadFile(path);
    std::set<std::string> names;
    auto at = [&image](size_t offset, size_t size) -> const char* {
        if (offset > image.size() || size > image.size() - offset) {
            ADD_FAILURE() << "truncated ELF file";
            return nullptr;
        }
        return image.data() + offset;
    };
    Elf64_Ehdr header;
    const char* raw = at(0, sizeof header);
    if (raw == nullptr) return names;
    std::memcpy(&header, raw, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not an ELF64 file";
        return names;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
        raw = at(header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
        if (raw == nullptr) return names;
        std::memcpy(&sections[i], raw, sizeof(Elf64_Shdr));
    }
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size;
             offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            raw = at(section.sh_offset + offset, sizeof symbol);
            if (raw == nullptr) return names;
            std::memcpy(&symbol, raw, sizeof symbol);
            unsigned bind = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT || symbol.st_name == 0) {
                continue;
            }
            const char* name = at(strings.sh_offset + symbol.st_name, 1);
            if (name == nullptr) return names;
            names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
    }
    return names;
}

// The names of the version script's "global:" part.
std::set<std::string> VersionScriptNames(const std::string& path) {
    std::string text = ReadFile(path);
    std::set<std::string> names;
    size_t global = text.find("global:");
    size_t local = text.find("local:");
    if (global == std::string::npos || local == std::string::npos) {
        ADD_FAILURE() << "no global/local parts in " << path;
        return names;
    }
    std::string part = text.substr(global + 7, local - global - 7);
    std::string name;
    for (char c : part) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            name += c;
        } else if (c == ';' && !name.empty()) {
            names.insert(name);
            name.clear();
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            ADD_FAILURE() << "unexpected '" << c << "' in the version script";
        }
    }
    return names;
}

TEST(ModuleExports, OnlyAllowedNamesAndAllOfThemResolve) {
    std::set<std::string> exported = DefinedDynamicSymbols(QUILL_MODULE_PATH);
    ASSERT_FALSE(exported.empty());
    for (const std::string& name : exported) {
        EXPECT_TRUE(kAllowed.contains(name)) << name << " is exported but not allowed";
    }
    for (const char* name : kOdbc3Names) {
        EXPECT_FALSE(exported.contains(name)) << name << " must not be exported";
    }
    // Exactly what the version script lets out: a listed name that no code defines is a
    // mistake, as is a defined one the script forgot.
    EXPECT_EQ(exported, VersionScriptNames(std::string(QUILL_SOURCE_DIR) +
                                           "/src/driver/exports/hvquill.map"));
    // The frame's own entries are always there.
    for (const char* name : {"SQLAllocEnv", "SQLFreeEnv", "SQLDummyOrdinal", "DllMain"}) {
        EXPECT_TRUE(exported.contains(name)) << name;
    }

    // Loading runs the library's attach, which reads the settings store: keep it private.
    TempFolder dir;
    ::setenv("ODBCSYSINI", dir.Path().c_str(), 1);
    void* module = ::dlopen(QUILL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    for (const std::string& name : exported) {
        void* address = ::dlsym(module, name.c_str());
        ASSERT_NE(address, nullptr) << name;
        Dl_info info{};
        ASSERT_NE(::dladdr(address, &info), 0) << name;
        EXPECT_STREQ(info.dli_sname, name.c_str());
        // Resolved inside the module, not in some other library of the process.
        char modulePath[PATH_MAX];
        char symbolPath[PATH_MAX];
        ASSERT_NE(::realpath(QUILL_MODULE_PATH, modulePath), nullptr);
        ASSERT_NE(::realpath(info.dli_fname, symbolPath), nullptr);
        EXPECT_STREQ(symbolPath, modulePath) << name;
    }
    EXPECT_EQ(::dlclose(module), 0);
    ::unsetenv("ODBCSYSINI");
}

// The Driver Manager, given a data source on this driver, loads the module and calls its
// environment function; with "Log"=1 in the settings store the trace shows it.
TEST(ModuleExports, DriverManagerLoadsTheModuleAndItTraces) {
    TempFolder dir;
    WriteFile(dir.File("odbcinst.ini"),
              std::string("[Velquor Quillbase]\nDriver=") + QUILL_MODULE_PATH + "\n");
    WriteFile(dir.File("odbc.ini"),
              "[QuillFrame]\nDriver=Velquor Quillbase\nServername=127.0.0.1\nPort=1\n"
              "Database=none\n");
    WriteFile(dir.File("hvquill.ini"), "[Software\\Halvard\\hvquillsql]\nLog=1\n");
    std::string trace = dir.File("trace.txt");
    ::setenv("ODBCSYSINI", dir.Path().c_str(), 1);
    ::setenv("ODBCINI", dir.File("odbc.ini").c_str(), 1);
    ::setenv("QUILL_TRACE_FILE", trace.c_str(), 1);

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Whether the connect itself gets anywhere depends on how far the driver is built; the
    // module must be loaded and called either way.
    SQLRETURN rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>("QuillFrame")),
                              SQL_NTS, nullptr, 0, nullptr, 0);
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);

    std::string text = ReadFile(trace);
    EXPECT_EQ(text.rfind("ODBC Driver Log\n\nDriver:   Velquor Quillbase\n", 0), 0u) << text;
    // The environment function's three lines, each stamped, one after the other.
    std::vector<std::string> texts;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t blank = line.find(' ', 11);
        bool stamped = line.size() > 11 && line[2] == ':' && line[5] == ':' &&
                       line.compare(8, 3, " 0x") == 0 && blank != std::string::npos;
        texts.push_back(stamped ? line.substr(blank + 1) : "(unstamped) " + line);
        start = end + 1;
    }
    auto entry = std::find(texts.begin(), texts.end(), "@SQLAllocEnv");
    ASSERT_NE(entry, texts.end()) << text;
    ASSERT_GE(texts.end() - entry, 3) << text;
    EXPECT_EQ(entry[1].rfind("\tCreating new instance of Environment class, henv=", 0), 0u) << text;
    EXPECT_EQ(entry[2], "\tSQL_SUCCESS") << text;

    for (const char* name : {"ODBCSYSINI", "ODBCINI", "QUILL_TRACE_FILE"}) {
        ::unsetenv(name);
    }
}

}  // namespace
