// The engine alone loading a text, the floor of the load benchmark: a plain view and page of a
// profile of their own, the bytes served as they are by a bare handler of the private scheme,
// without design mode and without any of the control's code (its filter, scripts or wait).
// The same view takes scripts and keys for the typing benchmark's floor.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "platform/ui/html/src/html_engine.h"
#include "platform/ui/html_edit.h"
#include "platform/sys/win_errors.h"

namespace {

class BareHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  QByteArray bytes;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=windows-1252", buffer);
  }
};

}  // namespace

namespace {

BareHandler* g_handler = nullptr;

QWebEngineView* BareView() {
  static QWebEngineView* view = [] {
    zelvo::ui::html::PrepareEngine();  // the private scheme, and no sandbox when running as root
    auto* profile = new QWebEngineProfile(QCoreApplication::instance());
    g_handler = new BareHandler(profile);
    profile->installUrlSchemeHandler("zhtml", g_handler);
    auto* made = new QWebEngineView();
    made->setPage(new QWebEnginePage(profile, made));
    made->resize(800, 600);
    made->show();
    return made;
  }();
  return view;
}

}  // namespace

HRESULT HtmlBareEngineLoadForBenchmark(std::string_view bytes) {
  QWebEngineView* view = BareView();
  static int serial = 0;
  g_handler->bytes = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QEventLoop loop;
  bool finished = false, ok = false;
  QMetaObject::Connection done =
      QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool result) {
        finished = true;
        ok = result;
        loop.quit();
      });
  view->load(QUrl(QStringLiteral("zhtml:bare/%1").arg(++serial)));
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  if (!finished) loop.exec();
  QObject::disconnect(done);
  return ok ? S_OK : E_FAIL;
}

HRESULT HtmlBareEngineRunForBenchmark(std::u16string_view script, std::u16string* result) {
  QWebEngineView* view = BareView();
  QEventLoop loop;
  bool finished = false;
  QVariant value;
  view->page()->runJavaScript(
      QString::fromUtf16(script.data(), static_cast<qsizetype>(script.size())), QWebEngineScript::ApplicationWorld,
      [&](const QVariant& answer) {
        finished = true;
        value = answer;
        loop.quit();
      });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  if (!finished) loop.exec();
  if (!finished) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  if (result) {
    const QString text = value.toString();
    result->assign(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  }
  return S_OK;
}

void HtmlBareEngineTypeForBenchmark(char16_t character) {
  QWebEngineView* view = BareView();
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  const QString text = QString(QChar(character));
  const int key = character >= u'a' && character <= u'z' ? Qt::Key_A + (character - u'a') : Qt::Key_unknown;
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}
