// The system's window layer on a real display (an Xvfb server of the test's
// own): the web view with the bridge, its refusals, the boxes and the
// windows (the loop's own cases, the timer during a modal box and a close
// from outside: ../window_layer_test.cpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/message_box.hpp"
#include "platform/window.hpp"
#include "platform/tests/window_layer_shared.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// Members are destroyed in reverse order: the view first, then the environment, the window and the
// layer, with the data folder removed last.
class WindowLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp means the test body never runs, so no test below touches `layer` without a
    // display.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display: CTest runs this under with_xvfb.sh";
    layer = platform::open_window_layer();
  }

  void run_for_at_most(std::chrono::milliseconds limit) { platform_test::run_loop_for_at_most(*layer, limit); }

  // A main window with a web view in it, the page's messages collected.
  void open_page(const std::string& html, std::size_t quit_after_messages) {
    // The title, the client size in pixels and the background as red, green and blue bytes.
    window = layer->create_main_window({"Morvane Setup", {880, 540}, {0x0A, 0x06, 0x18}});
    ASSERT_TRUE(window);
    // The callback must run before create_web_environment returns, or the check below finds
    // `environment` empty. An ASSERT inside it ends only the lambda, and the ASSERT after it then
    // ends open_page, but not the calling test.
    layer->create_web_environment(data.path(), [&](platform::WebEnvironmentResult result) {
      ASSERT_TRUE(result) << result.error();
      environment = std::move(*result);
    });
    ASSERT_TRUE(environment);
    environment->create_web_view(*window, [&](platform::WebViewResult result) {
      ASSERT_TRUE(result) << result.error();
      view = std::move(*result);
    });
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->set_default_background({0x0A, 0x06, 0x18}));
    // The loop is quit once the expected count arrives, so run_for_at_most returns early rather
    // than waiting out its limit.
    view->on_message([this, quit_after_messages](std::string json) {
      messages.push_back(std::move(json));
      if (messages.size() == quit_after_messages) layer->quit_loop();
    });
    ASSERT_TRUE(view->load_html(html));
    window->show();
  }

  // The folder handed to the web environment for its data; it lives as long as the fixture.
  testkit::TempDir data;
  std::unique_ptr<platform::WindowLayer> layer;
  std::unique_ptr<platform::MainWindow> window;
  std::unique_ptr<platform::WebEnvironment> environment;
  std::unique_ptr<platform::WebView> view;
  std::vector<std::string> messages;
};

TEST_F(WindowLayer, LoadsThePageFromTextAndHandsOnItsMessagesAsJsonText) {
  // Three messages are expected. The object and the bare string arrive as JSON text, the U+2028
  // character comes through unescaped, and the load handler sees the title with its entity decoded
  // to "café".
  open_page(R"(<!DOCTYPE html><meta charset="utf-8"><body><script>
      chrome.webview.postMessage({type: "ready", n: [1, "<\u2028"]});
      chrome.webview.postMessage("just text");
      window.addEventListener("load", () => chrome.webview.postMessage({type: "loaded", title: document.title}));
    </script><title>caf&eacute;</title></body>)",
            3);
  run_for_at_most(10s);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "{\"type\":\"ready\",\"n\":[1,\"<\u2028\"]}");
  EXPECT_EQ(messages[1], R"("just text")");
  EXPECT_EQ(messages[2], "{\"type\":\"loaded\",\"title\":\"caf\u00e9\"}");

  // A script the host runs reaches the page, which answers.
  view->run_script(R"(chrome.webview.postMessage({type: "echo", size: [innerWidth, innerHeight]}))");
  // The handler is replaced after run_script, but the answer only arrives while the loop runs, so
  // the new handler is the one that collects it and stops the loop.
  view->on_message([&](std::string json) {
    messages.push_back(std::move(json));
    layer->quit_loop();
  });
  run_for_at_most(10s);
  ASSERT_EQ(messages.size(), 4u);
  // innerWidth and innerHeight equal to the window's 880 by 540 show the view takes the whole
  // client area.
  EXPECT_EQ(messages[3], R"({"type":"echo","size":[880,540]})") << "the view fills the window";
  EXPECT_EQ(window->client_size(), (platform::WindowSize{880, 540}));
}

TEST_F(WindowLayer, RefusesEveryNavigationAfterThePagesOwnAndEveryNewWindow) {
  // window.open is tried, then four navigations between 50 and 350 ms, then a final message at
  // 1200 ms. A page that had been replaced would have lost its script and never sent that message.
  // `href` is about:blank either way, so the "function" marker is what shows the same document
  // survived.
  open_page(R"(<!DOCTYPE html><body><a id="link" href="about:blank">away</a><form id="form" action="about:blank"></form><script>
      const post = (value) => chrome.webview.postMessage(value);
      post({type: "opened", value: String(window.open("about:blank", "_blank"))});
      setTimeout(() => { location.href = "about:blank"; }, 50);
      setTimeout(() => document.getElementById("link").click(), 150);
      setTimeout(() => document.getElementById("form").submit(), 250);
      setTimeout(() => location.reload(), 350);
      setTimeout(() => post({type: "still", href: location.href, marker: typeof post}), 1200);
    </script></body>)",
            2);
  run_for_at_most(10s);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], R"({"type":"opened","value":"null"})");
  EXPECT_EQ(messages[1], R"({"type":"still","href":"about:blank","marker":"function"})")
      << "the page is still the one that was loaded";
}

TEST_F(WindowLayer, PageScriptsCannotShowDialogs) {
  // A dialog that blocked would delay the message. "answer": false and "waited": true (under 2 s)
  // show both calls returned at once, with confirm answering no.
  open_page(R"(<!DOCTYPE html><body><script>
      const started = Date.now();
      alert("hello");
      const answer = confirm("sure?");
      chrome.webview.postMessage({type: "after", answer: answer, waited: Date.now() - started < 2000});
    </script></body>)",
            1);
  run_for_at_most(10s);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], R"({"type":"after","answer":false,"waited":true})");
}

// The web view inside a main window of the layer.
WebKitWebView* web_view_in(platform::MainWindow& window) {
  // This relies on the window's child being a container whose first child is the web view, and it
  // gives nullptr when that container is empty. g_list_free releases only the list, not the
  // widgets in it.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(window.native_handle()));
  GList* children = gtk_container_get_children(GTK_CONTAINER(content));
  WebKitWebView* view = children != nullptr ? WEBKIT_WEB_VIEW(children->data) : nullptr;
  g_list_free(children);
  return view;
}

TEST_F(WindowLayer, AnEngineThatStopsIsReportedOnce) {
  open_page("<!DOCTYPE html><script>chrome.webview.postMessage({type: 'ready'});</script>", 1);
  std::vector<std::string> failures;
  // The failure handler is set before the first run, so a report during the normal page load would
  // also be collected.
  view->on_failure([&](std::string why) {
    failures.push_back(std::move(why));
    layer->quit_loop();
  });
  run_for_at_most(10s);
  ASSERT_EQ(messages.size(), 1u);
  WebKitWebView* engine = web_view_in(*window);
  ASSERT_NE(engine, nullptr);
  webkit_web_view_terminate_web_process(engine);
  run_for_at_most(10s);
  // Equality with a one-element vector shows no second report arrived before the handler's quit
  // stopped the loop.
  EXPECT_EQ(failures, std::vector<std::string>{"the page's process ended"});
}

// The first GTK message dialog on the screen, or nullptr.
GtkDialog* open_dialog() {
  // Walks every toplevel and keeps the last one that is a visible message dialog; the list belongs
  // to the caller and is freed with g_list_free.
  GList* windows = gtk_window_list_toplevels();
  GtkDialog* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_DIALOG(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

}  // namespace

namespace platform_test {

std::optional<OpenBox> find_open_box() {
  GtkDialog* dialog = open_dialog();
  if (dialog == nullptr) return std::nullopt;
  gchar* text = nullptr;
  // g_object_get hands back its own copy of the dialog's text, which g_free releases below; a
  // dialog without text gives an empty string.
  g_object_get(dialog, "text", &text, nullptr);
  OpenBox box{gtk_window_get_title(GTK_WINDOW(dialog)), text != nullptr ? text : "",
              gtk_window_get_transient_for(GTK_WINDOW(dialog))};
  g_free(text);
  return box;
}

void press_yes_on_open_box() {
  if (GtkDialog* dialog = open_dialog()) gtk_dialog_response(dialog, GTK_RESPONSE_YES);
}

void request_close_from_outside(platform::MainWindow& window) {
  gtk_window_close(GTK_WINDOW(window.native_handle()));
}

bool is_shown(platform::MainWindow& window) {
  return gtk_widget_get_visible(GTK_WIDGET(window.native_handle())) == TRUE;
}

// What a window manager's close (Alt+F4, the close button) comes as: GTK's
// delete event for the window.
void request_close_from_outside(platform::Splash& splash) { gtk_window_close(GTK_WINDOW(splash.native_handle())); }

bool is_shown(platform::Splash& splash) { return gtk_widget_get_visible(GTK_WIDGET(splash.native_handle())) == TRUE; }

}  // namespace platform_test

namespace {

TEST_F(WindowLayer, AnOkBoxAnswersOkAndAYesNoBoxClosedOtherwiseAnswersNo) {
  std::vector<platform::BoxAnswer> answers;
  // The timer fires while the modal box runs its own loop, and it answers the open dialog with
  // GTK_RESPONSE_DELETE_EVENT, as a window close would. The OK-only box maps that to Ok and the
  // Yes/No box maps it to No.
  auto timer = layer->start_timer(100ms, [&] {
    if (GtkDialog* dialog = open_dialog()) gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  });
  // The boxes are asked from inside the running loop, one after the other, and the loop is quit
  // only after both have answered.
  layer->post([&] {
    answers.push_back(platform::ask_message_box({"Morvane", "done", platform::BoxIcon::Information}));
    answers.push_back(platform::ask_message_box(
        {"Morvane Setup", "sure?", platform::BoxIcon::Question, platform::BoxButtons::YesNo}));
    layer->quit_loop();
  });
  run_for_at_most(10s);
  EXPECT_EQ(answers, (std::vector<platform::BoxAnswer>{platform::BoxAnswer::Ok, platform::BoxAnswer::No}));
}

TEST_F(WindowLayer, TheMainWindowIsUndecoratedWithItsTitleAndCanBeHidden) {
  window = layer->create_main_window({"Morvane Setup", {880, 540}, {0xFB, 0xF8, 0xF1}});
  ASSERT_TRUE(window);
  window->show();
  auto* gtk = GTK_WINDOW(window->native_handle());
  EXPECT_FALSE(gtk_window_get_decorated(gtk));
  EXPECT_STREQ(gtk_window_get_title(gtk), "Morvane Setup");
  window->hide();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtk)));
}

// The text of the first label below a widget.
std::string label_text(GtkWidget* widget) {
  // Depth first, stopping at the first label with non-empty text, so an empty label is passed
  // over.
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  if (!GTK_IS_CONTAINER(widget)) return {};
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  std::string text;
  for (GList* item = children; item != nullptr && text.empty(); item = item->next) {
    text = label_text(GTK_WIDGET(item->data));
  }
  g_list_free(children);
  return text;
}

GtkWindow* splash_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    // The splash is found by its splash-screen type hint and visibility, not by its title.
    if (gtk_window_get_type_hint(GTK_WINDOW(item->data)) == GDK_WINDOW_TYPE_HINT_SPLASHSCREEN &&
        gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_WINDOW(item->data);
    }
  }
  g_list_free(windows);
  return found;
}

TEST_F(WindowLayer, TheSplashShowsOneLineThatCanChangeAndGoesWhenDestroyed) {
  auto splash = layer->show_splash("Starting the Morvane installer\u2026");
  ASSERT_TRUE(splash);
  GtkWindow* shown = splash_window();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(label_text(GTK_WIDGET(shown)), "Starting the Morvane installer\u2026");
  splash->set_text("Downloading Morvane 1.2.0 \u2014 1 of 3 MB");
  // `shown` is reused, so the new text must land in the same window rather than a new one.
  EXPECT_EQ(label_text(GTK_WIDGET(shown)), "Downloading Morvane 1.2.0 \u2014 1 of 3 MB");
  splash.reset();
  // Destroying the splash must leave no visible splash-screen window among the toplevels.
  EXPECT_EQ(splash_window(), nullptr);
}

}  // namespace
