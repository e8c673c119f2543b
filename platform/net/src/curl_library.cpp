#include "platform/net/src/curl_library.h"

#include "platform/sys/system_library.h"

namespace zelvo::net {

const CurlLibrary* LoadedCurl() {
  static const CurlLibrary* const loaded = []() -> const CurlLibrary* {
    // By its name only, found where the dynamic linker would find it for a program linked with it.
    sys::SystemLibrary library("libcurl.so.4");
    static CurlLibrary curl;
    library.Find("curl_global_init", &curl.global_init);
    library.Find("curl_version_info", &curl.version_info);
    library.Find("curl_easy_init", &curl.easy_init);
    library.Find("curl_easy_cleanup", &curl.easy_cleanup);
    library.Find("curl_easy_setopt", &curl.easy_setopt);
    library.Find("curl_easy_getinfo", &curl.easy_getinfo);
    library.Find("curl_slist_append", &curl.slist_append);
    library.Find("curl_slist_free_all", &curl.slist_free_all);
    library.Find("curl_multi_init", &curl.multi_init);
    library.Find("curl_multi_cleanup", &curl.multi_cleanup);
    library.Find("curl_multi_add_handle", &curl.multi_add_handle);
    library.Find("curl_multi_remove_handle", &curl.multi_remove_handle);
    library.Find("curl_multi_perform", &curl.multi_perform);
    library.Find("curl_multi_poll", &curl.multi_poll);
    library.Find("curl_multi_info_read", &curl.multi_info_read);
    if (!library.problem().empty()) {
      library.Report(
          {u"the HTTP library libcurl cannot be loaded, and connections that go through it fail",
           u"no se puede cargar la biblioteca HTTP libcurl, y las conexiones que pasan por ella fallan"});
      return nullptr;
    }
    // Once, before any handle, as libcurl asks of a program with more than one thread.
    curl.global_init(CURL_GLOBAL_DEFAULT);
    return &curl;
  }();
  return loaded;
}

}  // namespace zelvo::net
