// The engine alone loading a text, the floor of the load benchmark: a plain view and page of a
// profile of their own, the bytes served as they are by a bare handler of the private scheme,
// without design mode and without any of the control's code (its filter, scripts or wait).
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "platform/ui/html/src/html_engine.h"
#include "platform/ui/html_edit.h"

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

HRESULT HtmlBareEngineLoadForBenchmark(std::string_view bytes) {
  static BareHandler* handler = nullptr;
  static QWebEngineView* view = [] {
    zelvo::ui::html::PrepareEngine();  // the private scheme, and no sandbox when running as root
    auto* profile = new QWebEngineProfile(QCoreApplication::instance());
    handler = new BareHandler(profile);
    profile->installUrlSchemeHandler("zhtml", handler);
    auto* made = new QWebEngineView();
    made->setPage(new QWebEnginePage(profile, made));
    made->resize(800, 600);
    made->show();
    return made;
  }();
  static int serial = 0;
  handler->bytes = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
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
