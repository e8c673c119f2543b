// The engine of one HTML editing control (html_engine.cpp).
#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>

class QPrinter;

#include "platform/com/unknown.h"

namespace zelvo::ui::html {

/// Sets up what must precede the first engine object: the private URL scheme, and no sandbox
/// when running as root (the engine's sandbox refuses that).
void PrepareEngine();
/// The bound of each call and of each load in milliseconds (0 or less: the defaults, 5 seconds
/// for a call and 30 for a load).
void SetCallBound(int milliseconds);

class EditorPage final : public QWebEnginePage {
 public:
  explicit EditorPage(QObject* parent);
  ~EditorPage() override;
  void set_expected(const QUrl& url) { expected_ = url; }
  /// Called when the editor's script reports a change of the selection or the text.
  std::function<void()> on_update;
  /// Called when a text at the address has been parsed (before its images have come).
  std::function<void(const QUrl&)> on_ready;
  /// Called when the editor's script saw the engine's marker key, with the count it has seen.
  std::function<void(int)> on_marker;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;

 private:
  QUrl expected_;  // the one load the engine makes itself
};

class Engine {
 public:
  explicit Engine(QWidget* parent);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  QWebEngineView* view() const { return view_; }
  EditorPage* page() const { return page_; }

  /// Loads the bytes as Windows-1252 and installs the editor's script (design mode when asked).
  HRESULT Load(const QByteArray& bytes, bool design);
  /// Calls a function of the editor's script with arguments (JSON values); E_INVALIDARG when it
  /// refused a handle, an index or a tag, E_OUTOFMEMORY when an answer grew past its cap, E_FAIL
  /// for another exception, E_UNEXPECTED before a text was loaded or after its renderer died,
  /// HRESULT_FROM_WIN32(ERROR_TIMEOUT) past the bound.
  HRESULT Call(const char* name, const QVariantList& args, QVariant* value);
  /// Runs a script in the application's world and waits for its value. Keys and clicks given
  /// to the view before reach the text first (see CatchUpWithInput).
  HRESULT Run(const QString& script, QVariant* value);
  /// Runs a script in the application's world without waiting for it; scripts run in the order
  /// they were given, so a later call sees what this one did.
  void Post(const QString& script);
  bool loaded() const { return loaded_; }
  /// Hands the marker key (F24, which no keyboard here has; the editor's script takes it and
  /// stops it) to the view, pressed or let go, as the control hands it keys.
  std::function<void(bool down)> send_marker_key;
  /// Writes the text's pages as a PDF file at path on the paper of layout; E_UNEXPECTED before a
  /// text was loaded, E_FAIL when the engine could not write the file, a timeout past the bound.
  HRESULT PrintToPdf(const QString& path, const QPageLayout& layout);
  /// Sends the text's pages to printer, the same way; the printer is kept until the engine is
  /// done with it, even past the bound.
  HRESULT Print(std::shared_ptr<QPrinter> printer);

 private:
  qint64 HandleBase() const;
  // Puts a new page into the view in place of the current one (if any).
  void NewPage();
  // Waits until the text has taken the input the view was given since the last wait. Input
  // travels to the page on a way of its own, which a script may overtake: a command run on a
  // busy machine would otherwise act before keys typed ahead of it (a select-all before the
  // last letters, which then replace the whole text). The marker key is sent after that input
  // and waited for, within the call's bound.
  HRESULT CatchUpWithInput();
  friend class InputWatch;

  QWebEngineView* view_;
  EditorPage* page_ = nullptr;
  int loads_ = 0;
  bool loaded_ = false;
  QMetaObject::Connection terminated_;
  bool renderer_died_ = false;
  QPointer<QObject> watch_;   // the view's, which may outlive the engine
  bool input_given_ = false;  // input went to the view since the last marker
  bool sending_marker_ = false;
  int markers_sent_ = 0;  // since the editor's script was installed
  int markers_seen_ = 0;
};

}  // namespace zelvo::ui::html
