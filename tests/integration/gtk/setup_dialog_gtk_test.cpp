// The setup dialogs as a person uses them, under a virtual X display: SQLConfigDataSource with a
// window makes unixODBC's installer call the driver's ConfigDSN, which opens the GTK dialogs. The
// test types into the real widgets, presses their buttons, answers their message dialogs, checks
// what was written, and keeps a screenshot of every dialog in the build folder.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <odbcinst.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "environment.h"
#include "message_capture.h"
#include "temp_folder.h"

namespace quill {
namespace {

using testing::ReadFile;
using testing::RunInChild;
using testing::TempFolder;
using testing::UsePrivateOdbcConfig;

constexpr char kDriver[] = "Velquor Quillbase";
constexpr char kMainTitle[] = "Quillbase Replication Adapter Setup";

std::string Env(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// ---- Finding and driving widgets ----

GtkWidget* FindNamed(GtkWidget* root, const char* name) {
    if (root == nullptr) return nullptr;
    if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    struct Search {
        const char* name;
        GtkWidget* found;
    } search{name, nullptr};
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget* child, gpointer data) {
            auto* s = static_cast<Search*>(data);
            if (s->found == nullptr) s->found = FindNamed(child, s->name);
        },
        &search);
    return search.found;
}

// The visible, drawn toplevel window with this title, or null.
GtkWindow* FindWindow(const std::string& title) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (gtk_widget_get_mapped(GTK_WIDGET(window)) &&
            g_strcmp0(gtk_window_get_title(window), title.c_str()) == 0) {
            found = window;
        }
    }
    g_list_free(windows);
    return found;
}

GtkWidget* In(GtkWindow* window, const char* name) {
    GtkWidget* widget = FindNamed(GTK_WIDGET(window), name);
    EXPECT_NE(widget, nullptr) << "no widget " << name;
    return widget;
}

// Typing: the entry takes the focus and each character arrives as a key press and release on
// its window, through GTK's own key handling (input method, length limit, input filters).
void Type(GtkWidget* entry, const std::string& text) {
    gtk_widget_grab_focus(entry);
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(entry));
    GdkDisplay* display = gdk_window_get_display(window);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    for (char c : text) {
        guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c)));
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &count);
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(window));
            event->key.send_event = TRUE;
            event->key.time = GDK_CURRENT_TIME;
            event->key.keyval = keyval;
            event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
            event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
            event->key.state = count > 0 && keys[0].level > 0 ? GDK_SHIFT_MASK : 0;
            gdk_event_set_device(event, keyboard);
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        g_free(keys);
    }
}

void Clear(GtkWidget* entry) {
    gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
}

std::string Text(GtkWidget* entry) {
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

// Presses a button from the main loop, not from the test's own step: the button may open a
// modal dialog whose loop the next steps run in.
void Press(GtkWidget* button) {
    ASSERT_NE(button, nullptr);
    g_object_ref(button);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer b) -> gboolean {
            gtk_button_clicked(GTK_BUTTON(b));
            return G_SOURCE_REMOVE;
        },
        button, g_object_unref);
}

std::string MessageText(GtkWindow* message) {
    gchar* text = nullptr;
    g_object_get(message, "text", &text, nullptr);
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

void Screenshot(GtkWindow* window, const std::string& name) {
    mkdir(QUILL_SCREENSHOT_DIR, 0755);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    GdkPixbuf* image = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk),
                                                  gdk_window_get_height(gdk));
    ASSERT_NE(image, nullptr) << name;
    std::string path = std::string(QUILL_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(image);
}

// ---- A script of steps run while the dialogs are up ----

// Each step is tried every 50 ms until it reports done. A step that needs a window waits for it
// and for a few more ticks so that it is drawn. If the script is not through in 30 seconds the
// test fails and every dialog is cancelled, so nothing hangs.
class Script {
public:
    using Step = std::function<bool(GtkWindow* window)>;

    // A step on the window titled title, once it is up.
    void On(const std::string& title, std::function<void(GtkWindow*)> action) {
        steps.push_back({title, [action](GtkWindow* w) {
                             action(w);
                             return true;
                         }});
    }
    // Waits until no window has this title any more.
    void Gone(const std::string& title) {
        steps.push_back({"", [title](GtkWindow*) { return FindWindow(title) == nullptr; }});
    }

    // Runs body (which opens the dialogs) with the script driving them.
    void Run(const std::function<void()>& body) {
        next = 0;
        ticks = 0;
        settled = 0;
        guint source = g_timeout_add(50, &Script::Tick, this);
        body();
        g_source_remove(source);
        // Waits for windows to go that went with the body's end.
        while (next < steps.size() && steps[next].title.empty() && steps[next].step(nullptr)) {
            ++next;
        }
        EXPECT_EQ(next, steps.size()) << "the script stopped at step " << next;
    }

private:
    struct Entry {
        std::string title;
        Step step;
    };

    static gboolean Tick(gpointer data) {
        auto* self = static_cast<Script*>(data);
        if (++self->ticks > 600) {
            ADD_FAILURE() << "the dialogs did not go as the script expected (step " << self->next
                          << ")";
            self->CancelAll();
            return G_SOURCE_CONTINUE;
        }
        if (self->next >= self->steps.size()) return G_SOURCE_CONTINUE;
        Entry& entry = self->steps[self->next];
        GtkWindow* window = nullptr;
        if (!entry.title.empty()) {
            window = FindWindow(entry.title);
            if (window == nullptr) {
                self->settled = 0;
                return G_SOURCE_CONTINUE;
            }
            // Let it be drawn before acting on it.
            if (++self->settled < 6) return G_SOURCE_CONTINUE;
        }
        if (entry.step(window)) {
            ++self->next;
            self->settled = 0;
        }
        return G_SOURCE_CONTINUE;
    }

    void CancelAll() {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            if (GTK_IS_DIALOG(w->data))
                gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
        }
        g_list_free(windows);
    }

    std::vector<Entry> steps;
    size_t next = 0;
    int ticks = 0;
    int settled = 0;
};

// Answers the message dialog titled caption, after checking its text and keeping its picture.
void AnswerMessage(Script& script, const std::string& caption,
                   std::function<void(const std::string&)> check, const std::string& picture) {
    script.On(caption, [=](GtkWindow* message) {
        ASSERT_TRUE(GTK_IS_MESSAGE_DIALOG(message));
        check(MessageText(message));
        if (!picture.empty()) Screenshot(message, picture);
        gtk_dialog_response(GTK_DIALOG(message), GTK_RESPONSE_OK);
    });
    script.Gone(caption);
}

// ---- Fixture: a private configuration with the driver registered ----

struct Config {
    TempFolder folder;

    // In the child: private files, the data source "hvquill" on the throwaway server, the built
    // driver registered, GTK started on the virtual display.
    void Start() {
        UsePrivateOdbcConfig(folder);
        unsetenv("ODBCINSTINI");
        setenv("QUILL_TRACE_FILE", folder.File("trace.txt").c_str(), 1);
        ASSERT_FALSE(Env("PGHOST").empty()) << "start the throwaway server first";
        FILE* ini = fopen(folder.File("odbc.ini").c_str(), "w");
        fprintf(ini,
                "[hvquill]\nDriver=%s\nServername=%s\nPort=%s\nDatabase=%s\nUsername=%s\n"
                "Password=%s\n",
                kDriver, Env("PGHOST").c_str(), Env("PGPORT").c_str(), Env("PGDATABASE").c_str(),
                Env("PGUSER").c_str(), Env("PGPASSWORD").c_str());
        fclose(ini);
        void* module = dlopen(QUILL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        ASSERT_EQ(reinterpret_cast<int32_t (*)()>(dlsym(module, "DllRegisterServer"))(), 0);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    }

    std::string OdbcIni() const { return ReadFile(folder.File("odbc.ini")); }
    std::string Settings() const { return ReadFile(folder.File("hvquill.ini")); }
};

BOOL ConfigWithDialog(WORD request, const std::string& name) {
    static int window;
    std::string attributes = name.empty() ? std::string(1, '\0') : "DSN=" + name + '\0';
    attributes += '\0';
    return SQLConfigDataSource(static_cast<HWND>(&window), request, kDriver, attributes.c_str());
}

// A new data source from the main dialog: the name rule, both connection-test answers (the first
// with an empty host, which comes from the "hvquill" section), the advanced dialog, the About
// box, and OK writing it all.
TEST(SetupDialogGtk, AddThroughTheDialogs) {
    Config config;
    RunInChild([&] {
        config.Start();
        Script script;
        script.On(kMainTitle, [](GtkWindow* w) {
            Screenshot(w, "setup-dialog");
            // Centred on the screen.
            int x = 0;
            int y = 0;
            gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w)), &x, &y);
            GdkRectangle screen;
            gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()),
                                     &screen);
            int width = gtk_widget_get_allocated_width(GTK_WIDGET(w));
            int height = gtk_widget_get_allocated_height(GTK_WIDGET(w));
            EXPECT_NEAR(x, (screen.width - width) / 2, 30);
            EXPECT_NEAR(y, (screen.height - height) / 2, 30);
            // Nothing named: the dialog opens on the default data source's values.
            EXPECT_EQ(Text(In(w, "data-source-name")), "hvquill");
            EXPECT_EQ(Text(In(w, "host")), Env("PGHOST"));
            EXPECT_EQ(Text(In(w, "port")), Env("PGPORT"));
            EXPECT_TRUE(gtk_widget_get_sensitive(In(w, "data-source-name")));
            EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(In(w, "data-source-name"))), 32);
            EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(In(w, "password"))));
            Clear(In(w, "data-source-name"));
            EXPECT_FALSE(gtk_widget_get_sensitive(In(w, "ok")));
            Type(In(w, "data-source-name"), "sales");
            EXPECT_TRUE(gtk_widget_get_sensitive(In(w, "ok")));
            Clear(In(w, "host"));
            Press(In(w, "test-connection"));
        });
        AnswerMessage(
            script, "Connection Test",
            [](const std::string& text) { EXPECT_EQ(text, "Connection succeeded."); },
            "connection-test-succeeded");
        script.On(kMainTitle, [](GtkWindow* w) {
            Type(In(w, "host"), Env("PGHOST"));
            Clear(In(w, "password"));
            Type(In(w, "password"), "not-the-password");
            Press(In(w, "test-connection"));
        });
        AnswerMessage(
            script, "Connection Test",
            [](const std::string& text) {
                EXPECT_EQ(text.rfind("Database connection failed.\nError message:\n", 0), 0u)
                    << text;
                EXPECT_NE(text.find("password authentication failed"), std::string::npos) << text;
            },
            "connection-test-failed");
        script.On(kMainTitle, [](GtkWindow* w) {
            Clear(In(w, "password"));
            Type(In(w, "password"), Env("PGPASSWORD"));
            Type(In(w, "description"), "Sales figures");
            Press(In(w, "advanced"));
        });
        script.On("Advanced Options", [&](GtkWindow* w) {
            Screenshot(w, "advanced-options");
            EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(In(w, "log")))),
                      "_Log ODBC activity to " + config.folder.File("trace.txt"));
            EXPECT_EQ(Text(In(w, "pool-size")), "10");
            GtkTextBuffer* buffer =
                gtk_text_view_get_buffer(GTK_TEXT_VIEW(In(w, "connect-settings")));
            gtk_text_buffer_insert_at_cursor(buffer, "application_name=quill_dialog", -1);
            Clear(In(w, "pool-size"));
            Type(In(w, "pool-size"), "1x2");
            EXPECT_EQ(Text(In(w, "pool-size")), "12");
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(In(w, "log")), TRUE);
            Press(In(w, "ok"));
        });
        script.Gone("Advanced Options");
        script.On(kMainTitle, [](GtkWindow* w) { Press(In(w, "about")); });
        AnswerMessage(
            script, "About ODBC Driver",
            [](const std::string& text) {
                EXPECT_EQ(text.rfind("Velquor Quillbase version 1.0.5b\n11/01/2003\n\n", 0), 0u)
                    << text;
            },
            "about");
        script.On(kMainTitle, [](GtkWindow* w) { Press(In(w, "ok")); });
        script.Gone(kMainTitle);
        script.Run([] { EXPECT_TRUE(ConfigWithDialog(ODBC_ADD_DSN, "")); });

        std::string ini = config.OdbcIni();
        EXPECT_NE(ini.find("[hvquill]"), std::string::npos) << ini;
        std::string expected = "[sales]\nDriver=Velquor Quillbase\nDescription=Sales figures\n" +
                               ("Database=" + Env("PGDATABASE")) + "\nServername=" + Env("PGHOST") +
                               "\nPort=" + Env("PGPORT") + "\nUsername=" + Env("PGUSER") +
                               "\nPassword=" + Env("PGPASSWORD") +
                               "\nConnectOptions=application_name=quill_dialog\n";
        EXPECT_NE(ini.find(expected), std::string::npos) << ini;
        EXPECT_EQ(config.Settings(),
                  "[Software\\Halvard\\hvquillsql]\nLog=1\nPoolMaxSize=12\nPoolTimeout=60\n");
    });
}

// Cancel writes nothing, not even what the advanced dialog's OK took; renaming removes the old
// entry unless only the case changed; a refused name is reported in a message dialog over the
// dialog, which stays open; the default data source's name cannot be edited; a new data source
// shows the default port.
TEST(SetupDialogGtk, CancelRenameAndTheNameRules) {
    Config config;
    RunInChild([&] {
        config.Start();
        {
            Script script;
            script.On(kMainTitle, [](GtkWindow* w) {
                Clear(In(w, "data-source-name"));
                Type(In(w, "data-source-name"), "sales");
                Press(In(w, "ok"));
            });
            script.Gone(kMainTitle);
            script.Run([] { EXPECT_TRUE(ConfigWithDialog(ODBC_ADD_DSN, "")); });
        }
        std::string ini = config.OdbcIni();
        std::string settings = config.Settings();
        {
            Script script;
            script.On(kMainTitle, [](GtkWindow* w) {
                EXPECT_EQ(Text(In(w, "data-source-name")), "sales");
                Clear(In(w, "host"));
                Type(In(w, "host"), "elsewhere");
                Press(In(w, "advanced"));
            });
            script.On("Advanced Options", [](GtkWindow* w) {
                Type(In(w, "pool-size"), "9");
                Press(In(w, "ok"));
            });
            script.Gone("Advanced Options");
            script.On(kMainTitle, [](GtkWindow* w) { Press(In(w, "cancel")); });
            script.Gone(kMainTitle);
            script.Run([] { EXPECT_FALSE(ConfigWithDialog(ODBC_CONFIG_DSN, "sales")); });
        }
        EXPECT_EQ(config.OdbcIni(), ini);
        EXPECT_EQ(config.Settings(), settings);

        auto rename = [&](const std::string& from, const std::string& to) {
            Script script;
            script.On(kMainTitle, [to](GtkWindow* w) {
                Clear(In(w, "data-source-name"));
                Type(In(w, "data-source-name"), to);
                Press(In(w, "ok"));
            });
            script.Gone(kMainTitle);
            script.Run([&] { EXPECT_TRUE(ConfigWithDialog(ODBC_CONFIG_DSN, from)); });
        };
        rename("sales", "sales2");
        ini = config.OdbcIni();
        EXPECT_EQ(ini.find("[sales]"), std::string::npos) << ini;
        EXPECT_NE(ini.find("[sales2]"), std::string::npos) << ini;
        rename("sales2", "Sales2");
        ini = config.OdbcIni();
        EXPECT_EQ(ini.find("[sales2]"), std::string::npos) << ini;
        EXPECT_NE(ini.find("[Sales2]"), std::string::npos) << ini;

        {
            Script script;
            script.On(kMainTitle, [](GtkWindow* w) {
                Clear(In(w, "data-source-name"));
                Type(In(w, "data-source-name"), "bad[name]");
                Press(In(w, "ok"));
            });
            AnswerMessage(
                script, "Invalid DSN",
                [](const std::string& text) {
                    EXPECT_EQ(text, "Invalid DSN entry, please recheck.");
                },
                "invalid-dsn");
            script.On(kMainTitle, [](GtkWindow* w) { Press(In(w, "cancel")); });
            script.Gone(kMainTitle);
            script.Run([] { EXPECT_FALSE(ConfigWithDialog(ODBC_CONFIG_DSN, "Sales2")); });
        }
        {
            Script script;
            script.On(kMainTitle, [](GtkWindow* w) {
                Screenshot(w, "setup-dialog-default-data-source");
                EXPECT_EQ(Text(In(w, "data-source-name")), "HVQUILL");
                EXPECT_FALSE(gtk_widget_get_sensitive(In(w, "data-source-name")));
                EXPECT_FALSE(gtk_widget_get_sensitive(In(w, "data-source-name-label")));
                EXPECT_TRUE(gtk_widget_get_sensitive(In(w, "ok")));
                Press(In(w, "cancel"));
            });
            script.Gone(kMainTitle);
            script.Run([] { EXPECT_FALSE(ConfigWithDialog(ODBC_CONFIG_DSN, "HVQUILL")); });
        }
        {
            Script script;
            script.On(kMainTitle, [](GtkWindow* w) {
                EXPECT_EQ(Text(In(w, "data-source-name")), "fresh");
                EXPECT_EQ(Text(In(w, "port")), "5432");
                EXPECT_EQ(Text(In(w, "host")), "");
                Press(In(w, "cancel"));
            });
            script.Gone(kMainTitle);
            script.Run([] { EXPECT_FALSE(ConfigWithDialog(ODBC_ADD_DSN, "fresh")); });
        }
        EXPECT_EQ(config.OdbcIni().find("fresh"), std::string::npos);
    });
}

}  // namespace
}  // namespace quill
