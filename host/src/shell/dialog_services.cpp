// dialog.message, dialog.ask, dialog.confirm, dialog.open, dialog.save (GTK dialogs, modal to the
// calling window, answered when the user closes them) and notification.send.
#include <gtk/gtk.h>

#include <memory>

#include "shell/shell_runtime.h"
#include "shell/shell_services.h"
#include "services/glib_holders.h"
#include "util/text.h"

namespace tillora::shell {
namespace {

namespace fs = std::filesystem;

// Chooses both the buttons and the shape of the answer: None resolves with null, the other two
// with true or false.
enum class Question { None, YesNo, OkCancel };

using services::OptionalText;
using services::ServiceCall;
using services::ServiceHandler;
using services::ServiceHost;
using services::ServiceReply;
using services::Text;
using services::argument;

// Null when the window id is no longer known; GTK then shows the dialog without a parent.
GtkWindow* parent_of(ShellRuntime& shell, const ServiceCall& call) {
  ShellWindow* window = shell.window(call.window);
  return window ? window->gtk_window() : nullptr;
}

// What a dialog must remember until the user answers, since the service handler has returned by
// then. The signal connection owns it, and its destroy notify deletes it.
struct Pending {
  std::shared_ptr<ServiceReply> reply;
  Question question;
};

// Builds the handler for one kind of question. The handler keeps a reference to the shell, so the
// shell must outlive the registry that holds it. It returns as soon as the dialog is shown; the
// reply is settled later, from the response signal.
ServiceHandler message_dialog(ShellRuntime& shell, Question question) {
  return [&shell, question](ServiceHost&, ServiceCall& call) {
    auto message = argument(call, Text{"message"});
    if (!message) return call.reply->reject(message.error());
    auto title = argument(call, OptionalText{"title"});
    if (!title) return call.reply->reject(title.error());
    const GtkButtonsType buttons = question == Question::YesNo      ? GTK_BUTTONS_YES_NO
                                   : question == Question::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                    : GTK_BUTTONS_OK;
    const GtkMessageType type = question == Question::None ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
    // The page's text goes in through "%s", so a message such as "50% off" is shown as written and
    // not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent_of(shell, call), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, buttons, "%s", message->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title->value_or(shell.config.product.name).c_str());
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
          // Settle the reply before the dialog is destroyed: destroying it drops the connection
          // that owns this record. Closing the dialog without a button gives neither YES nor OK,
          // so a question then answers false.
          auto* pending = static_cast<Pending*>(data);
          if (pending->question == Question::None) pending->reply->resolve(nullptr);
          else pending->reply->resolve(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
          gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        new Pending{call.reply, question}, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
        GConnectFlags(0));
    gtk_widget_show(dialog);
  };
}

// Builds the handler for opening or saving, with the same lifetime rules as message_dialog. It
// answers with the chosen path as text, or null when the user cancels.
ServiceHandler file_dialog(ShellRuntime& shell, GtkFileChooserAction action) {
  return [&shell, action](ServiceHost&, ServiceCall& call) {
    auto title = argument(call, OptionalText{"title"});
    if (!title) return call.reply->reject(title.error());
    auto default_path = argument(call, OptionalText{"defaultPath"});
    if (!default_path) return call.reply->reject(default_path.error());
    const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    // A native chooser is a plain GObject and not a widget: no parent owns it, so the reference
    // made here must last until the response handler gives it up.
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title->value_or(shell.config.product.name).c_str(), parent_of(shell, call), action,
                                    saving ? "_Save" : "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    // The outer star opens the checked result, the inner one the optional text. A missing or empty
    // path leaves GTK's own starting folder.
    if (*default_path && !(*default_path)->empty()) {
      // With an error code the check does not throw: a path that is missing or cannot be read just
      // counts as no directory.
      std::error_code ignored;
      fs::path path(**default_path);
      if (fs::is_directory(path, ignored)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path.c_str());
      } else if (saving) {
        // The file may not exist yet, so folder and name are set apart: "/home/till/report.pdf"
        // gives the folder "/home/till" and the name "report.pdf". A bare "report.pdf" sets the
        // name only.
        if (path.has_parent_path()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path.parent_path().c_str());
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), path.filename().c_str());
      } else {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
      }
    }
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          // The chooser was made for this one answer: its reference ends here.
          GObjectPtr<GtkNativeDialog> done(dialog);
          // Stays null on any response but ACCEPT, and also when GTK has no local path for the
          // choice; both answer null.
          g_autofree char* file =
              response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
          // File names on Linux are plain bytes and may not be UTF-8, while the reply has to be
          // valid text.
          if (file) pending->reply->resolve(util::utf8_lossy(file));
          else pending->reply->resolve(nullptr);
        }),
        new Pending{call.reply, Question::None}, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  };
}

// This host has no desktop-notification service of its own (that needs a registered
// application on the session bus): the notification is reported as a line on standard output.
void send_notification(ServiceHost& /*unused*/, ServiceCall& call) {
  auto title = argument(call, Text{"title"});
  if (!title) return call.reply->reject(title.error());
  auto body = argument(call, OptionalText{"body"});
  if (!body) return call.reply->reject(body.error());
  std::string line = "Notification: " + *title;
  // Title "Till" with body "closed" prints "Notification: Till: closed"; without a body the line
  // ends after the title.
  if (*body && !(*body)->empty()) line += ": " + **body;
  // One line, whatever the page put in the texts.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  util::print_line(line);
  call.reply->resolve(nullptr);
}

}  // namespace

// The message and file handlers differ only in the value bound here, so a change to either builder
// affects each service made from it.
void install_dialog_services(services::ServiceRegistry& registry, ShellRuntime& shell) {
  registry.register_service("dialog.message", message_dialog(shell, Question::None));
  registry.register_service("dialog.ask", message_dialog(shell, Question::YesNo));
  registry.register_service("dialog.confirm", message_dialog(shell, Question::OkCancel));
  registry.register_service("dialog.open", file_dialog(shell, GTK_FILE_CHOOSER_ACTION_OPEN));
  registry.register_service("dialog.save", file_dialog(shell, GTK_FILE_CHOOSER_ACTION_SAVE));
  registry.register_service("notification.send", send_notification);
}

}  // namespace tillora::shell
