/*
 * Starts GTK once and wraps the toolkit work that the wizard's windows share: dialogs, localized
 * texts, window size and visibility, and the workspace behind the page's clipboard, eject and open
 * requests. Initialize also ties the main-thread queue to the GLib loop, so queued work is served
 * while a GTK loop runs, including a dialog's nested one.
 */
#include "frontends/WizardToolkit.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include "bridge/BrelinUserInterfaceJSPublisher.h"
#include "foundation/LogFactory.h"
#include "foundation/MacUtils.h"
#include "frontends/WizardBrowserLauncher.h"
#include "payload/BrelinConstants.h"
#include "platform/MainBundle.h"
#include "platform/MainThreadQueue.h"

namespace WizardToolkit {
namespace {

bool gInitialized = false;

// Returning G_SOURCE_CONTINUE keeps the watch installed for the next wake-up.
gboolean ServeMainThreadQueue(gint, GIOCondition, gpointer) {
  platform::MainThreadQueue::ServePending();
  return G_SOURCE_CONTINUE;
}

class GtkWorkspace : public BrelinUIWorkspace {
 public:
  bool ReadPasteboardText(std::string& text) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return false;
    // This call turns the main loop while it waits for the clipboard's owner, so other callbacks
    // may run before it returns. It gives null when the clipboard holds no text.
    gchar* value = gtk_clipboard_wait_for_text(clipboard);
    if (!value) return false;
    bool valid = g_utf8_validate(value, -1, nullptr);
    if (valid) text = value;
    g_free(value);
    return valid;
  }

  void EjectRemovableMedia(std::string const& path) override {
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    for (GList* item = mounts; item; item = item->next) {
      GMount* mount = G_MOUNT(item->data);
      GFile* root = g_mount_get_root(mount);
      gchar* rootPath = g_file_get_path(root);
      // The path must equal the mount's root exactly: a folder inside the medium or a trailing
      // slash does not match. Ejecting is preferred and unmounting is the fallback. Both are
      // started without a callback, so their outcome is not reported.
      if (rootPath && path == rootPath) {
        if (g_mount_can_eject(mount))
          g_mount_eject_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, nullptr,
                                       nullptr);
        else if (g_mount_can_unmount(mount))
          g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, nullptr,
                                         nullptr);
      }
      g_free(rootPath);
      g_object_unref(root);
    }
    // The list and a reference to each mount in it belong to the caller, so both are released.
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(monitor);
  }

  // Not the system's opener as root: the browser runs as the user.
  bool OpenFile(std::string const& path) override {
    return WizardBrowserLauncher::OpenLocalFile(
        path, LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog));
  }
};

}  // namespace

bool Initialize() {
  if (gInitialized) return true;
  // Unlike gtk_init, this returns false without a display instead of ending the process. The flag
  // stays false then, so a later call tries again.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  gInitialized = true;
  g_unix_fd_add(platform::MainThreadQueue::WakeDescriptor(), G_IO_IN, ServeMainThreadQueue,
                nullptr);
  return true;
}

bool IsInitialized() { return gInitialized; }

std::string Localized(std::string const& key) {
  std::optional<std::u16string> text = platform::MainBundle::LocalizedString(key, "");
  if (!text) return key;
  try {
    return MacUtils::CFStringRefToUTF8StdString(*text);
  } catch (...) {
    return key;
  }
}

int RunMessageDialog(void* parent, std::string const& title, std::string const& text,
                     std::string const& defaultButton, std::string const& alternateButton) {
  // Without a toolkit the answer is -1, the same as for a dismissed dialog.
  if (!Initialize()) return -1;
  // Page and proxy texts reach the toolkit only as the argument of "%s".
  GtkWidget* dialog =
      gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL,
                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  if (!alternateButton.empty())
    gtk_dialog_add_button(GTK_DIALOG(dialog), alternateButton.c_str(), 1);
  gtk_dialog_add_button(GTK_DIALOG(dialog), defaultButton.empty() ? "OK" : defaultButton.c_str(),
                        0);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Closing the dialog gives one of GTK's own negative codes, which is mapped to -1.
  return response == 0 || response == 1 ? response : -1;
}

void ResizeAndCenter(void* window, int width, int height) {
  GtkWindow* toplevel = GTK_WINDOW(window);
  gtk_window_resize(toplevel, width, height);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(toplevel));
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = nullptr;
  if (display) {
    // A window that has no surface yet cannot be located, so the primary monitor is taken, and the
    // first monitor if none is marked primary.
    monitor = surface ? gdk_display_get_monitor_at_window(display, surface)
                      : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) {
    gtk_window_set_position(toplevel, GTK_WIN_POS_CENTER);
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // The work area's origin is added because it need not be 0,0 on a second monitor or beside a
  // panel. A window of 800 by 600 in an area of 1920 by 1040 at 0,0 goes to 560,220.
  gtk_window_move(toplevel, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

bool SetWindowTitle(void* window, std::string const& title) {
  if (title.empty()) return false;
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  return true;
}

bool SetWindowVisibility(void* window, bool show) {
  GtkWindow* toplevel = GTK_WINDOW(window);
  bool visible = gtk_widget_get_visible(GTK_WIDGET(toplevel));
  // A window already in the wanted state is left alone, so asking to show a visible window does
  // not raise it.
  if (visible == show) return true;
  if (show)
    gtk_window_present(toplevel);
  else
    gtk_widget_hide(GTK_WIDGET(toplevel));
  return true;
}

bool SetWindowViewSize(void* window, unsigned long width, unsigned long height) {
  // The upper limit also makes the casts to int below lossless.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  ResizeAndCenter(window, static_cast<int>(width), static_cast<int>(height));
  return true;
}

std::unique_ptr<BrelinUIWorkspace> MakeWorkspace() { return std::make_unique<GtkWorkspace>(); }

}  // namespace WizardToolkit
