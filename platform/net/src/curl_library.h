// libcurl as this layer calls it: loaded by its name on the first use, so that a program that
// never uses a libcurl-based client starts without libcurl and the libraries it brings (TLS,
// Kerberos, LDAP, SSH). libcurl's header is still read for its types and constants.
#pragma once

#include <curl/curl.h>

namespace zelvo::net {

/// The libcurl functions this layer calls. curl_easy_setopt and curl_easy_getinfo keep their
/// variadic type and are called with the arguments libcurl documents.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_version_info) version_info;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_poll) multi_poll;
  decltype(&curl_multi_info_read) multi_info_read;
};

/// libcurl, loaded and its global state set up on the first call (once per process, whichever
/// thread calls first); never unloaded. Null when it cannot be loaded or lacks one of the
/// functions, and then the first call says why in one line on standard error.
const CurlLibrary* LoadedCurl();

}  // namespace zelvo::net
