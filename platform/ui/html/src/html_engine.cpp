// The engine under the HTML editing control: a web engine view in design mode with a profile of
// its own. Texts come through a private URL scheme (as Windows-1252, and with no size limit such
// as setHtml has); navigation is refused; a request interceptor lets images come only from http,
// https and file addresses. Calls into the engine run the editor's script in the application's
// own world and wait for the answer in a loop that dispatches neither window messages nor user
// input, bounded in time.
#include "platform/ui/html/src/html_engine.h"

#include <unistd.h>

#include <QBuffer>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QPrinter>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <atomic>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/sys/win_errors.h"
#include "platform/ui/display.h"
#include "platform/ui/html/src/html_internal.h"

namespace zelvo::ui::html {
namespace {

constexpr char kScheme[] = "zhtml";
constexpr int kDefaultCallBound = 5000;
constexpr int kLoadBound = 30000;
// A printout lays out every page of the text first: it may take longer than a call.
constexpr int kPrintBound = 60000;
std::atomic<int> g_call_bound{kDefaultCallBound};
std::atomic<int> g_load_bound{kLoadBound};
// What the readiness script writes to the console, followed by the address of its text.
constexpr char kReadyMark[] = "\x01zh:ready:";
// What the editor's script writes for the marker key, followed by the count of markers.
constexpr char kInputMark[] = "\x01zh:input:";

// The texts waiting to be fetched by the engine, by their URL's path.
std::map<QString, QByteArray>& Pending() {
  static auto* pending = new std::map<QString, QByteArray>();
  return *pending;
}

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto it = Pending().find(job->requestUrl().path());
    if (it == Pending().end()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(it->second);
    buffer->open(QIODevice::ReadOnly);
    // The character set of the answer outranks a meta element of the text.
    job->reply("text/html;charset=windows-1252", buffer);
  }
};

// Only the editor's own texts, and images (CSS background images included) from http, https and
// file addresses; stylesheets, fonts, media, prefetches and the rest are refused.
class Interceptor final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    const QWebEngineUrlRequestInfo::ResourceType type = info.resourceType();
    const bool image_scheme = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                              scheme == QLatin1String("file");
    const bool allowed =
        (image_scheme && type == QWebEngineUrlRequestInfo::ResourceTypeImage) ||
        (scheme == QLatin1String(kScheme) && type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame);
    if (!allowed) info.block(true);
  }
};

struct Profile {
  QWebEngineProfile* profile;
  SchemeHandler* handler;
  Interceptor* interceptor;
};

// Every editor page not yet deleted, those waiting for a later deletion included.
std::set<EditorPage*>& LivePages() {
  static auto* pages = new std::set<EditorPage*>();
  return *pages;
}

Profile& SharedProfile();

// The end of the engine, once the program's loop is over: its pages go before their profile,
// as the engine wants, and the profile before the engine's own end, which stops its threads.
void EndEngine() {
  const std::set<EditorPage*> pages = LivePages();
  for (EditorPage* page : pages) {
    // A view left without its page would make a new one of the engine's default profile when
    // it is next hidden or shown: it is hidden now, while the engine still runs, and a window
    // that outlives the engine no longer reaches it.
    if (QWebEngineView* view = QWebEngineView::forPage(page)) view->hide();
    delete page;
  }
  delete SharedProfile().profile;
  SharedProfile() = Profile{};
}

Profile& SharedProfile() {
  static Profile shared = [] {
    Profile p;
    p.profile = new QWebEngineProfile(QCoreApplication::instance());  // off the record
    // Routines run latest first: this one before the engine's own, which the profile set up.
    qAddPostRoutine(EndEngine);
    // A program that ends without EndGuiApplication (exit() from anywhere) ends the engine
    // before the static objects made before it.
    std::atexit(EndGuiApplication);
    p.handler = new SchemeHandler(p.profile);
    p.interceptor = new Interceptor(p.profile);
    p.profile->installUrlSchemeHandler(kScheme, p.handler);
    p.profile->setUrlRequestInterceptor(p.interceptor);
    p.profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    p.profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // A text counts as loaded once it is parsed: its images may come later, or never.
    QWebEngineScript ready;
    ready.setName(QStringLiteral("zh-ready"));
    ready.setInjectionPoint(QWebEngineScript::DocumentReady);
    ready.setWorldId(QWebEngineScript::ApplicationWorld);
    ready.setRunsOnSubFrames(false);
    ready.setSourceCode(QStringLiteral("console.log('\\x01zh:ready:' + location.href);"));
    p.profile->scripts()->insert(ready);
    return p;
  }();
  return shared;
}

// What one call waits for: shared with the engine's callback, which may come after the wait
// gave up (the answer is then dropped).
struct Waiter {
  QEventLoop* loop = nullptr;
  bool done = false;
  QVariant value;
};

HRESULT WaitFor(const std::shared_ptr<Waiter>& waiter, int bound) {
  if (waiter->done) return S_OK;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(bound);
  waiter->loop = &loop;
  // Window messages stay in the window layer's queue (only its GetMessage and PeekMessage
  // dispatch them), and input from the system waits: only the engine's answers run here.
  while (!waiter->done && timer.isActive()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  waiter->loop = nullptr;
  return waiter->done ? S_OK : HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

void Finish(const std::shared_ptr<Waiter>& waiter, const QVariant& value) {
  if (waiter->done) return;
  waiter->done = true;
  waiter->value = value;
  if (waiter->loop) waiter->loop->quit();
}

}  // namespace

namespace {

QLoggingCategory::CategoryFilter g_previous_log_filter = nullptr;

// The engine describes the OpenGL context its windows share as it starts, at the level of
// information; there is none when pages are drawn into images (below), and the description
// would read it through a null pointer. That one description is turned off.
void QuietEngineStartDescription(QLoggingCategory* category) {
  if (g_previous_log_filter) g_previous_log_filter(category);
  if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0) {
    category->setEnabled(QtDebugMsg, false);
    category->setEnabled(QtInfoMsg, false);
  }
}

}  // namespace

void PrepareEngine() {
  static bool prepared = [] {
    // The engine's sandbox refuses to start as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The pages are drawn into images that the window's own painter puts on the screen, as
    // every other control is drawn. A window holding a page then needs no OpenGL: the program
    // does not load the graphics stack at its start, and the first editor does not make Qt
    // re-create the window it opens in for composition (the window manager would lose that
    // window's state and id).
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    g_previous_log_filter = QLoggingCategory::installFilter(QuietEngineStartDescription);
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
  }();
  (void)prepared;
}

void SetCallBound(int milliseconds) {
  g_call_bound = milliseconds > 0 ? milliseconds : kDefaultCallBound;
  g_load_bound = milliseconds > 0 ? milliseconds : kLoadBound;
}

EditorPage::EditorPage(QObject* parent) : QWebEnginePage(SharedProfile().profile, parent) {
  LivePages().insert(this);
  QWebEngineSettings* s = settings();
  // The text's own scripts stay off; the editor's script runs in a world of its own.
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

EditorPage::~EditorPage() { LivePages().erase(this); }

bool EditorPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  return is_main_frame && expected_.isValid() && url == expected_;
}

void EditorPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                          const QString&) {
  if (message == QLatin1String("\x01zh:update") && on_update)
    on_update();
  else if (message.startsWith(QLatin1String(kReadyMark)) && on_ready)
    on_ready(QUrl(message.mid(static_cast<qsizetype>(sizeof kReadyMark - 1))));
  else if (message.startsWith(QLatin1String(kInputMark)) && on_marker)
    on_marker(message.mid(static_cast<qsizetype>(sizeof kInputMark - 1)).toInt());
}

// Notes the keys and clicks that reach the view's widgets (the engine's render widget comes
// with the first load), the engine's own marker key aside.
class InputWatch final : public QObject {
 public:
  InputWatch(Engine* engine, QObject* parent) : QObject(parent), engine_(engine) {}
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ChildAdded:
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
          child->installEventFilter(this);
        break;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        if (!engine_->sending_marker_) engine_->input_given_ = true;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  Engine* engine_;
};

Engine::Engine(QWidget* parent) : view_(new QWebEngineView(parent)) {
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  watch_ = new InputWatch(this, view_);
  view_->installEventFilter(watch_);
  for (QWidget* child : view_->findChildren<QWidget*>()) child->installEventFilter(watch_);
  NewPage();
}

void Engine::NewPage() {
  EditorPage* old = page_;
  page_ = new EditorPage(view_);
  view_->setPage(page_);
  if (old) {
    QObject::disconnect(terminated_);
    page_->on_update = std::move(old->on_update);
    old->deleteLater();
  }
  // A renderer that died takes the text with it: calls fail at once, and the next load starts
  // on a fresh page (the first load on the page of a dead renderer never finishes).
  terminated_ = QObject::connect(page_, &QWebEnginePage::renderProcessTerminated,
                                 [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                                   loaded_ = false;
                                   renderer_died_ = true;
                                 });
  renderer_died_ = false;
}

Engine::~Engine() {
  // The view belongs to the window layer and may outlive the engine.
  QObject::disconnect(terminated_);
  delete watch_.data();
}

HRESULT Engine::Load(const QByteArray& bytes, bool design) {
  if (renderer_died_) NewPage();
  static int serial = 0;
  ++loads_;
  const QString path = QStringLiteral("doc/%1").arg(++serial);
  const QUrl url(QStringLiteral("%1:%2").arg(QLatin1String(kScheme), path));
  Pending()[path] = bytes;
  loaded_ = false;
  auto waiter = std::make_shared<Waiter>();
  // Only this load's events count: a late failure of an earlier load that ran out of time
  // names that load's address.
  QMetaObject::Connection failed = QObject::connect(
      page_, &QWebEnginePage::loadingChanged, [waiter, url](const QWebEngineLoadingInfo& info) {
        if (info.url() == url && info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
          Finish(waiter, false);
      });
  page_->on_ready = [waiter, url](const QUrl& ready) {
    if (ready == url) Finish(waiter, true);
  };
  page_->set_expected(url);
  page_->load(url);
  HRESULT hr = WaitFor(waiter, g_load_bound);
  QObject::disconnect(failed);
  page_->on_ready = nullptr;
  page_->set_expected(QUrl());
  Pending().erase(path);
  if (FAILED(hr)) return hr;
  if (!waiter->value.toBool()) return E_FAIL;
  // The editor's script: handles of this text start past every earlier text's.
  const QString setup = QString::fromLatin1(kEditorScript) +
                        QStringLiteral("(%1, %2)").arg(HandleBase()).arg(design ? "true" : "false");
  QVariant installed;
  hr = Run(setup, &installed);
  if (FAILED(hr)) return hr;
  if (!installed.toBool()) return E_FAIL;
  markers_sent_ = markers_seen_ = 0;
  loaded_ = true;
  return S_OK;
}

qint64 Engine::HandleBase() const {
  return static_cast<qint64>(loads_) << 24;
}

HRESULT Engine::CatchUpWithInput() {
  // A hidden page takes no input: there is nothing to wait for.
  if (!input_given_ || !loaded_ || !view_->isVisible() || !send_marker_key) return S_OK;
  input_given_ = false;
  const int marker = ++markers_sent_;
  auto waiter = std::make_shared<Waiter>();
  page_->on_marker = [this, waiter, marker](int seen) {
    markers_seen_ = seen;
    if (seen >= marker) Finish(waiter, true);
  };
  // The page counts every marker it sees, a late one too: a wait ends at a count as high as
  // its own marker's.
  sending_marker_ = true;
  send_marker_key(true);
  send_marker_key(false);
  sending_marker_ = false;
  HRESULT hr = WaitFor(waiter, g_call_bound);
  page_->on_marker = nullptr;
  // A marker that did not come in time is not waited for again.
  if (FAILED(hr)) markers_sent_ = markers_seen_;
  return hr;
}

HRESULT Engine::Run(const QString& script, QVariant* value) {
  HRESULT hr = CatchUpWithInput();
  if (FAILED(hr)) return hr;
  auto waiter = std::make_shared<Waiter>();
  page_->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                       [waiter](const QVariant& v) { Finish(waiter, v); });
  hr = WaitFor(waiter, g_call_bound);
  if (FAILED(hr)) return hr;
  if (value) *value = waiter->value;
  return S_OK;
}

void Engine::Post(const QString& script) {
  if (loaded_) page_->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

HRESULT Engine::Call(const char* name, const QVariantList& args, QVariant* value) {
  if (!loaded_) return E_UNEXPECTED;
  const QByteArray encoded = QJsonDocument(QJsonArray::fromVariantList(args)).toJson(QJsonDocument::Compact);
  const QString script =
      QStringLiteral(
          "(function(){try{return [true, window.__zh.%1(...%2)];}"
          "catch(e){return [false, (e instanceof RangeError && e.message === 'zh:memory') ? "
          "'memory' : (e instanceof RangeError || e instanceof TypeError || "
          "(e && e.name === 'IndexSizeError')) ? 'arg' : String(e)];}})()")
          .arg(QLatin1String(name), QString::fromUtf8(encoded));
  QVariant answer;
  HRESULT hr = Run(script, &answer);
  if (FAILED(hr)) return hr;
  const QVariantList list = answer.toList();
  if (list.size() != 2) return E_FAIL;
  if (!list[0].toBool()) {
    const QString error = list[1].toString();
    if (error == QLatin1String("memory")) return E_OUTOFMEMORY;
    return error == QLatin1String("arg") ? E_INVALIDARG : E_FAIL;
  }
  if (value) *value = list[1];
  return S_OK;
}

HRESULT Engine::PrintToPdf(const QString& path, const QPageLayout& layout) {
  if (!loaded_) return E_UNEXPECTED;
  auto waiter = std::make_shared<Waiter>();
  QMetaObject::Connection finished = QObject::connect(
      page_, &QWebEnginePage::pdfPrintingFinished, [waiter, path](const QString& written, bool success) {
        if (written == path) Finish(waiter, success);
      });
  page_->printToPdf(path, layout);
  HRESULT hr = WaitFor(waiter, kPrintBound);
  QObject::disconnect(finished);
  if (FAILED(hr)) return hr;
  return waiter->value.toBool() ? S_OK : E_FAIL;
}

HRESULT Engine::Print(std::shared_ptr<QPrinter> printer) {
  if (!loaded_) return E_UNEXPECTED;
  auto waiter = std::make_shared<Waiter>();
  // The connection holds the printer until the engine says it is done, and then lets go of both.
  auto finished = std::make_shared<QMetaObject::Connection>();
  *finished = QObject::connect(view_, &QWebEngineView::printFinished, [waiter, printer, finished](bool success) {
    Finish(waiter, success);
    QObject::disconnect(*finished);
  });
  view_->print(printer.get());
  HRESULT hr = WaitFor(waiter, kPrintBound);
  if (FAILED(hr)) return hr;
  return waiter->value.toBool() ? S_OK : E_FAIL;
}

}  // namespace zelvo::ui::html
