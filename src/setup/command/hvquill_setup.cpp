// hvquill-setup: registers the driver with unixODBC and adds, changes and removes its data
// sources, for people and for scripts.
//
//   hvquill-setup [--driver PATH] register | unregister
//   hvquill-setup [--system] [--dialog] add | config NAME [KEY=VALUE ...]
//   hvquill-setup [--system] remove NAME
//
// Registration loads the driver module and calls its own DllRegisterServer/DllUnregisterServer.
// Data sources go through unixODBC's SQLConfigDataSource, which loads the registered driver's
// Setup library and calls its ConfigDSN, exactly as an ODBC administrator would. Exit status: 0
// done, 1 failed (the reason is on standard error), 2 wrong usage.

#include <dlfcn.h>
#include <odbcinst.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The name handed to SQLConfigDataSource, by which unixODBC finds the registered driver and its
// Setup library; the usage text and the registration message show the same name.
constexpr char kDriverName[] = "Velquor Quillbase";
constexpr char kDriverModule[] = "hvquill.so";
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The section keys a data source keeps, by the attribute keywords that set them. "Description"
// is no attribute keyword; the command writes it itself.
constexpr const char* kStoredKeys[] = {"Servername", "Database", "Username",
                                       "Password",   "Port",     "ConnectOptions"};

// Prints the help to the stream given: standard output for --help, standard error next to every
// usage error.
void PrintUsage(FILE* out) {
    std::fputs(
        "usage: hvquill-setup [--driver PATH] register | unregister\n"
        "       hvquill-setup [--system] [--dialog] add | config NAME [KEY=VALUE ...]\n"
        "       hvquill-setup [--system] remove NAME\n"
        "\n"
        "register     add the driver \"Velquor Quillbase\" to unixODBC's odbcinst.ini\n"
        "unregister   remove it again, with the driver's own settings\n"
        "add          add the data source NAME\n"
        "config       change the data source NAME; keys not given keep their values\n"
        "remove       remove the data source NAME\n"
        "\n"
        "KEY is one of Servername (or server), Database, Username (or uid), Password (or pwd),\n"
        "Port, ConnectOptions and Description. A \"-\" reads KEY=VALUE lines from standard\n"
        "input, which keeps a password out of the process list.\n"
        "\n"
        "--driver PATH   the driver module to register (default: hvquill.so beside this\n"
        "                command, else the installed driver)\n"
        "--system        a system data source (odbc.ini in unixODBC's system folder) instead\n"
        "                of one of the user's\n"
        "--dialog        open the setup dialog, filled with NAME and the given keys\n",
        out);
}

// Returns the directory part without its trailing slash, or "." when the path holds no slash; for
// example "/opt/q/bin/hvquill-setup" gives "/opt/q/bin".
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The driver module: --driver, else hvquill.so beside this program, else the installed one.
std::string DriverModule(const char* given) {
    if (given != nullptr) return given;
    char self[PATH_MAX];
    // readlink does not end the text with a NUL, hence the room kept for one and the terminator
    // set below; when it fails (n is -1), the search goes straight to the installed module.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string beside = Folder(self) + "/" + kDriverModule;
        // A module beside the program is taken only when it can be read; otherwise the installed
        // one is used.
        if (access(beside.c_str(), R_OK) == 0) return beside;
    }
#ifdef QUILL_INSTALLED_DRIVER
    // Set at build time; without it the bare module name goes to dlopen, which then searches the
    // library path.
    return QUILL_INSTALLED_DRIVER;
#else
    return kDriverModule;
#endif
}

int Register(const char* driverOption, bool registering) {
    std::string path = DriverModule(driverOption);
    // RTLD_NOW resolves every symbol at load time, so a module with unresolved symbols fails here
    // with dlerror's message instead of during the call; RTLD_LOCAL keeps its symbols out of the
    // global namespace.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "hvquill-setup: cannot load the driver: %s\n", dlerror());
        return kFailed;
    }
    const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
    // The entry point is called as a function without arguments that returns a 32-bit integer, of
    // which only 0 counts as success.
    auto fn = reinterpret_cast<int32_t (*)()>(dlsym(module, entry));
    if (fn == nullptr) {
        std::fprintf(stderr, "hvquill-setup: %s is not the driver (it has no %s)\n", path.c_str(),
                     entry);
        return kFailed;
    }
    if (fn() != 0) {
        std::fprintf(stderr, "hvquill-setup: %s the driver failed (%s)\n",
                     registering ? "registering" : "unregistering",
                     registering ? "is unixODBC's odbcinst.ini writable, and the path not "
                                   "longer than its lines?"
                                 : "is unixODBC's odbcinst.ini writable?");
        return kFailed;
    }
    // realpath prints the absolute path that was registered; when it fails, the path as found is
    // printed instead.
    char real[PATH_MAX];
    if (registering) {
        std::printf("registered the driver \"%s\": %s\n", kDriverName,
                    realpath(path.c_str(), real) != nullptr ? real : path.c_str());
    } else {
        std::printf("unregistered the driver \"%s\"\n", kDriverName);
    }
    return kDone;
}

// Reads or writes the data source's section in the user's or the system's odbc.ini.
class ConfigMode {
public:
    // Sets unixODBC's configuration mode for the installer calls made while the object lives and
    // restores ODBC_BOTH_DSN when it goes, so every read or write of a section must happen inside
    // such a scope; copying is deleted so that the mode is restored once.
    explicit ConfigMode(bool system) { SQLSetConfigMode(system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN); }
    ~ConfigMode() { SQLSetConfigMode(ODBC_BOTH_DSN); }
    ConfigMode(const ConfigMode&) = delete;
    ConfigMode& operator=(const ConfigMode&) = delete;
};

// Reads one key of the section from odbc.ini under the current configuration mode; a missing key
// yields the default "", and a longer value is cut to 4095 bytes.
std::string StoredValue(const std::string& name, const char* key) {
    char value[4096] = "";
    SQLGetPrivateProfileString(name.c_str(), key, "", value, sizeof(value), "ODBC.INI");
    return value;
}

// A section counts as a data source only when it names a Driver, and only the user or the system
// file is consulted, as --system chooses.
bool DataSourceExists(const std::string& name, bool system) {
    ConfigMode mode(system);
    return !StoredValue(name, "Driver").empty();
}

void PrintInstallerErrors(const char* what, const std::string& name) {
    bool any = false;
    // The installer keeps up to eight errors, numbered from 1; the loop stops at the first number
    // with none, and when there was none at all a general message names the action and the data
    // source.
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char message[SQL_MAX_MESSAGE_LENGTH] = "";
        WORD length = 0;
        RETCODE rc = SQLInstallerError(i, &code, message, sizeof(message), &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
        std::fprintf(stderr, "hvquill-setup: %s\n", message);
        any = true;
    }
    if (!any)
        std::fprintf(stderr, "hvquill-setup: %s the data source \"%s\" failed\n", what,
                     name.c_str());
}

// The pairs given, with "-" standing for KEY=VALUE lines read from standard input (so that a
// password need not appear in the process list).
std::vector<std::string> ReadPairs(const std::vector<std::string>& given) {
    std::vector<std::string> pairs;
    for (const std::string& pair : given) {
        if (pair != "-") {
            pairs.push_back(pair);
            continue;
        }
        char* line = nullptr;
        size_t capacity = 0;
        ssize_t length;
        // getline allocates and grows one buffer, reused for every line and freed once; a second
        // "-" finds standard input at its end and adds nothing.
        while ((length = getline(&line, &capacity, stdin)) >= 0) {
            std::string text(line, static_cast<size_t>(length));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // Line ends (LF or CRLF) are removed and empty lines dropped, so "Port=6000\r\n"
            // becomes "Port=6000".
            if (!text.empty()) pairs.push_back(text);
        }
        free(line);
    }
    return pairs;
}

// Any verb other than add or config is treated as remove; main passes only these three.
int ConfigureDataSource(const std::string& verb, const std::string& name,
                        const std::vector<std::string>& pairs, bool system, bool dialog) {
    WORD request;
    const char* what;
    if (verb == "add") {
        request = system ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN;
        what = "adding";
    } else if (verb == "config") {
        request = system ? ODBC_CONFIG_SYS_DSN : ODBC_CONFIG_DSN;
        what = "changing";
    } else {
        request = system ? ODBC_REMOVE_SYS_DSN : ODBC_REMOVE_DSN;
        what = "removing";
    }
    if (name.empty()) {
        std::fprintf(stderr, "hvquill-setup: the data source name is empty\n");
        return kUsage;
    }
    // add refuses a name that exists, config and remove need one that does, in the file chosen by
    // --system.
    bool exists = DataSourceExists(name, system);
    if (verb == "add" && exists) {
        std::fprintf(stderr,
                     "hvquill-setup: the data source \"%s\" exists; change it with config\n",
                     name.c_str());
        return kFailed;
    }
    if (verb != "add" && !exists) {
        std::fprintf(stderr, "hvquill-setup: there is no %s data source \"%s\"\n",
                     system ? "system" : "user", name.c_str());
        return kFailed;
    }

    // The driver writes every key of the section, so a change starts from the stored values;
    // the pairs given come later and win.
    std::string attributes = "DSN=" + name + '\0';
    std::string description;
    bool descriptionGiven = false;
    if (verb == "config") {
        ConfigMode mode(system);
        for (const char* key : kStoredKeys) {
            // The attribute list is NUL-separated text inside a std::string; with a stored
            // Port=5432 and a given Port=6000 it holds "Port=5432", then later "Port=6000", and
            // the later entry is the one the existing comment above says wins.
            attributes += std::string(key) + "=" + StoredValue(name, key) + '\0';
        }
        description = StoredValue(name, "Description");
    }
    for (const std::string& pair : ReadPairs(pairs)) {
        size_t equals = pair.find('=');
        // A pair without "=" or with an empty key is wrong usage; an empty value such as "Port="
        // is passed on.
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "hvquill-setup: \"%s\" is not KEY=VALUE\n", pair.c_str());
            return kUsage;
        }
        std::string key = pair.substr(0, equals);
        // DSN and Driver are compared case-insensitively, so "dsn=x" is refused as well.
        if (strcasecmp(key.c_str(), "DSN") == 0 || strcasecmp(key.c_str(), "driver") == 0) {
            std::fprintf(stderr, "hvquill-setup: %s is given by the command, not as a key\n",
                         key.c_str());
            return kUsage;
        }
        // Description is kept out of the attribute list and written separately once the driver has
        // succeeded; when it is given twice, the last one wins.
        if (strcasecmp(key.c_str(), "Description") == 0) {
            description = pair.substr(equals + 1);
            descriptionGiven = true;
            continue;
        }
        // Other keys, the aliases such as server or uid among them, go to the driver's ConfigDSN
        // unchecked.
        attributes += pair + '\0';
    }
    // The extra NUL ends the list: SQLConfigDataSource reads attributes up to an empty entry.
    attributes += '\0';

    // Any non-null window asks the driver for its dialog; the handle is not looked into.
    static int window;
    // The address of the static int serves only as a non-null window handle.
    HWND parent = dialog ? static_cast<HWND>(&window) : nullptr;
    // With the dialog a false result also covers a cancelled dialog, so the installer errors are
    // printed only without it.
    if (!SQLConfigDataSource(parent, request, kDriverName, attributes.c_str())) {
        if (dialog) {
            std::fprintf(stderr,
                         "hvquill-setup: the data source \"%s\" was not written (the dialog was "
                         "cancelled or could not open)\n",
                         name.c_str());
        } else {
            PrintInstallerErrors(what, name);
        }
        return kFailed;
    }
    // The dialog writes the description from its own field.
    if (!dialog && verb != "remove" && (descriptionGiven || !description.empty())) {
        // An empty Description given explicitly is written as well; for config without a
        // Description pair, the value read before the driver call is written back.
        ConfigMode mode(system);
        SQLWritePrivateProfileString(name.c_str(), "Description", description.c_str(), "ODBC.INI");
    }
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    const char* driver = nullptr;
    bool system = false;
    bool dialog = false;
    int i = 1;
    // Options are read only before the command: the first argument not starting with '-' is taken
    // as the verb, so a later option becomes a name or a pair.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            PrintUsage(stdout);
            return kDone;
        } else if (option == "--driver" && i + 1 < argc) {
            driver = argv[++i];
        } else if (option == "--system") {
            system = true;
        } else if (option == "--dialog") {
            dialog = true;
        } else {
            std::fprintf(stderr, "hvquill-setup: unknown option %s\n", option.c_str());
            PrintUsage(stderr);
            return kUsage;
        }
    }
    if (i >= argc) {
        PrintUsage(stderr);
        return kUsage;
    }
    std::string verb = argv[i++];
    if (verb == "register" || verb == "unregister") {
        // register and unregister take nothing after the verb; --system and --dialog are accepted
        // but have no effect there.
        if (i != argc) {
            PrintUsage(stderr);
            return kUsage;
        }
        return Register(driver, verb == "register");
    }
    if (verb == "add" || verb == "config" || verb == "remove") {
        // add and config need NAME and may have pairs after it; remove takes exactly NAME.
        if (i >= argc || (verb == "remove" && i + 1 != argc)) {
            PrintUsage(stderr);
            return kUsage;
        }
        std::string name = argv[i++];
        // The pairs are kept as given; a "-" among them is expanded later from standard input.
        std::vector<std::string> pairs(argv + i, argv + argc);
        return ConfigureDataSource(verb, name, pairs, system, dialog);
    }
    std::fprintf(stderr, "hvquill-setup: unknown command %s\n", verb.c_str());
    PrintUsage(stderr);
    return kUsage;
}
