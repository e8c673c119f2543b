#include "platform/net/src/curl_library.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/sys/text.h"
#include "platform/sys/ui_language.h"

namespace zelvo::net {

namespace {

// By its name only, found where the dynamic linker would find it for a program linked with it.
constexpr char kCurlFile[] = "libcurl.so.4";

}  // namespace

const CurlLibrary* LoadedCurl() {
  static const CurlLibrary* const loaded = []() -> const CurlLibrary* {
    static CurlLibrary curl;
    std::string problem;
    if (void* library = dlopen(kCurlFile, RTLD_NOW | RTLD_LOCAL)) {
      const char* missing = nullptr;
      auto find = [&](const char* name, auto* slot) {
        if (missing) return;
        *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(dlsym(library, name));
        if (!*slot) missing = name;
      };
      find("curl_global_init", &curl.global_init);
      find("curl_version_info", &curl.version_info);
      find("curl_easy_init", &curl.easy_init);
      find("curl_easy_cleanup", &curl.easy_cleanup);
      find("curl_easy_setopt", &curl.easy_setopt);
      find("curl_easy_getinfo", &curl.easy_getinfo);
      find("curl_slist_append", &curl.slist_append);
      find("curl_slist_free_all", &curl.slist_free_all);
      find("curl_multi_init", &curl.multi_init);
      find("curl_multi_cleanup", &curl.multi_cleanup);
      find("curl_multi_add_handle", &curl.multi_add_handle);
      find("curl_multi_remove_handle", &curl.multi_remove_handle);
      find("curl_multi_perform", &curl.multi_perform);
      find("curl_multi_poll", &curl.multi_poll);
      find("curl_multi_info_read", &curl.multi_info_read);
      if (!missing) {
        // Once, before any handle, as libcurl asks of a program with more than one thread.
        curl.global_init(CURL_GLOBAL_DEFAULT);
        return &curl;
      }
      problem = std::string(kCurlFile) + ": no " + missing;
      dlclose(library);
    } else {
      const char* error = dlerror();
      problem = error ? error : kCurlFile;
    }
    const std::u16string said =
        UiText{u"the HTTP library libcurl cannot be loaded, and connections that go through it fail",
               u"no se puede cargar la biblioteca HTTP libcurl, y las conexiones que pasan por ella fallan"}
            .Get();
    std::fprintf(stderr, "%s: %s (%s)\n", program_invocation_short_name, Utf16ToUtf8(said).c_str(),
                 problem.c_str());
    return nullptr;
  }();
  return loaded;
}

}  // namespace zelvo::net
