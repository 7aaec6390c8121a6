#pragma once
// A test standing in for the user at the wizard's message dialogs: the next
// one that shows is answered and its texts kept.

#include <gtk/gtk.h>

#include <string>

// The answer for the next message dialog: `response` (0 default button,
// 1 alternate), and once given, the dialog's texts.
struct DialogAnswer {
  explicit DialogAnswer(int r) : response(r) {}
  int response;
  std::string title, text;
  bool answered = false;
};

// Looks every `intervalMs` for a visible message dialog and answers the
// first that shows.
inline void AnswerNextDialog(DialogAnswer& answer, guint intervalMs = 50) {
  g_timeout_add(
      intervalMs,
      [](gpointer data) -> gboolean {
        auto* a = static_cast<DialogAnswer*>(data);
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* w = windows; w; w = w->next)
          if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            dialog = GTK_WIDGET(w->data);
        g_list_free(windows);
        if (!dialog) return G_SOURCE_CONTINUE;
        gchar *title = nullptr, *text = nullptr;
        g_object_get(dialog, "text", &title, "secondary-text", &text, nullptr);
        a->title = title ? title : "";
        a->text = text ? text : "";
        g_free(title);
        g_free(text);
        a->answered = true;
        gtk_dialog_response(GTK_DIALOG(dialog), a->response);
        return G_SOURCE_REMOVE;
      },
      &answer);
}
