// The engine alone loading a text, the floor of the load benchmark: a plain view and page of
// the engine's default profile taking the bytes through setContent, without design mode and
// without any of the control's code (its scheme, filter, scripts or wait).
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/ui/html/src/html_engine.h"
#include "platform/ui/html_edit.h"

HRESULT HtmlBareEngineLoadForBenchmark(std::string_view bytes) {
  static QWebEngineView* view = [] {
    zelvo::ui::html::PrepareEngine();  // no sandbox when running as root
    auto* made = new QWebEngineView();
    made->resize(800, 600);
    made->show();
    return made;
  }();
  QEventLoop loop;
  bool finished = false, ok = false;
  QMetaObject::Connection done =
      QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool result) {
        finished = true;
        ok = result;
        loop.quit();
      });
  view->setContent(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                   QStringLiteral("text/html;charset=windows-1252"));
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  if (!finished) loop.exec();
  QObject::disconnect(done);
  return ok ? S_OK : E_FAIL;
}
