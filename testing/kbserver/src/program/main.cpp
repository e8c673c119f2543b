// zkbserver: the stand-in knowledge server as a program, so that the shell and the desktop
// have a knowledge base to open.
//
//   zkbserver --data DIR --port N [--sample FILE] [--version N] [--locale LCID|NAME] [--prefix PATH]
//             [--seed-synthetic N [--synthetic-seed S]] [--verbose]
//   zkbserver --data DIR --seed-synthetic N [--synthetic-seed S]
//   zkbserver --data DIR --add-user LOGIN [--realm REALM] [--display NAME]
//   zkbserver --data DIR --remove-user LOGIN [--realm REALM]
//
// On its first start in DIR it seeds the sample knowledge base. It listens on 127.0.0.1
// only. Without users the service asks for no credentials; --add-user adds one (the password
// comes from $ZKBSERVER_PASSWORD or from the terminal, without echo) and from then on the
// realm asks for Basic credentials. A server running on DIR sees users added or removed so at
// its next request. --seed-synthetic adds N generated objects (the same for the same seed, 1
// unless given) to a knowledge base that does not hold them yet; without --port the program
// then ends.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "testing/kbserver/src/program/http_listener.h"
#include "testing/kbserver/src/service.h"
#include "testing/kbserver/src/synthetic.h"
#include "testing/kbserver/src/values.h"

namespace {

using zelvo::kbserver::ServerOptions;
using zelvo::kbserver::Service;

// The usage lines: on stdout when asked for (--help), on stderr after a wrong command line.
void Usage(FILE* out = stderr) {
  fprintf(out,
          "usage: zkbserver --data DIR --port N [--sample FILE] [--version N] [--locale LCID|NAME] [--prefix "
          "PATH] [--seed-synthetic N [--synthetic-seed S]] [--verbose]\n"
          "       zkbserver --data DIR --seed-synthetic N [--synthetic-seed S]\n"
          "       zkbserver --data DIR --add-user LOGIN [--realm REALM] [--display NAME]\n"
          "       zkbserver --data DIR --remove-user LOGIN [--realm REALM]\n");
}

bool ReadPassword(std::string* password) {
  if (const char* given = getenv("ZKBSERVER_PASSWORD")) {
    *password = given;
    return true;
  }
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    fprintf(stderr, "Contraseña: ");
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, *password));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    fprintf(stderr, "\n");
  }
  return ok;
}

template <class T>
bool ReadCount(const std::string& text, T* value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long read = strtoull(text.c_str(), &end, 0);
  if (text.empty() || text[0] == '-' || !end || *end || errno != 0) return false;
  *value = static_cast<T>(read);
  return static_cast<unsigned long long>(*value) == read;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  std::string port_text, version_text, add_user, remove_user, realm = zelvo::kbserver::kServiceRealm, display;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--data") {
      ok = value(&options.data_dir);
    } else if (arg == "--port") {
      ok = value(&port_text);
    } else if (arg == "--sample") {
      ok = value(&options.sample_path);
    } else if (arg == "--version") {
      ok = value(&version_text);
    } else if (arg == "--add-user") {
      ok = value(&add_user);
    } else if (arg == "--remove-user") {
      ok = value(&remove_user);
    } else if (arg == "--realm") {
      ok = value(&realm);
    } else if (arg == "--display") {
      ok = value(&display);
    } else if (arg == "--seed-synthetic") {
      std::string text;
      ok = value(&text) && ReadCount(text, &options.synthetic_objects) &&
           options.synthetic_objects <= zelvo::kbserver::kMaxSyntheticObjects;
    } else if (arg == "--synthetic-seed") {
      std::string text;
      ok = value(&text) && ReadCount(text, &options.synthetic_seed);
    } else if (arg == "--prefix") {
      ok = value(&options.prefix);
    } else if (arg == "--locale") {
      std::string text;
      ok = value(&text) && zelvo::kbserver::LcidFromText(text, &options.locale);
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      ok = false;
    }
    if (!ok) {
      Usage();
      return 2;
    }
  }
  if (options.data_dir.empty() ||
      (add_user.empty() && remove_user.empty() && port_text.empty() && options.synthetic_objects == 0)) {
    Usage();
    return 2;
  }
  options.seed_sample = true;
  // The program serves for as long as it runs: it keeps no record of the requests.
  options.record_calls = false;

  // Signals are blocked in every thread; the listener waits for them and then stops.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Service service;
  std::string error;
  if (!service.Open(options, &error)) {
    fprintf(stderr, "zkbserver: %s\n", error.c_str());
    return 1;
  }
  if (!add_user.empty()) {
    std::string password;
    if (!ReadPassword(&password)) {
      fprintf(stderr, "zkbserver: no password given\n");
      return 1;
    }
    if (!service.AddUser(realm, add_user, password, display, &error)) {
      fprintf(stderr, "zkbserver: %s\n", error.c_str());
      return 1;
    }
    fprintf(stderr, "zkbserver: user %s added to the realm %s\n", add_user.c_str(), realm.c_str());
    return 0;
  }
  if (!remove_user.empty()) {
    if (!service.RemoveUser(realm, remove_user, &error)) {
      fprintf(stderr, "zkbserver: %s\n", error.c_str());
      return 1;
    }
    fprintf(stderr, "zkbserver: user %s removed from the realm %s\n", remove_user.c_str(), realm.c_str());
    return 0;
  }
  if (!version_text.empty())
    service.ApplyVersionOption(static_cast<uint32_t>(strtoul(version_text.c_str(), nullptr, 0)));
  if (port_text.empty()) {
    // Only seeding was asked for (Open did it).
    fprintf(stderr, "zkbserver: %zu synthetic objects in %s\n", options.synthetic_objects,
            options.data_dir.c_str());
    return 0;
  }

  char* end = nullptr;
  const long port = strtol(port_text.c_str(), &end, 10);
  if (!end || *end || port < 0 || port > 65535) {
    Usage();
    return 2;
  }

  auto on_bound = [&](int bound) {
    printf("zkbserver: http://127.0.0.1:%d%s/ (datos en %s%s)\n", bound,
           zelvo::kbserver::NormalPrefix(options.prefix).c_str(), options.data_dir.c_str(),
           service.HasUsers() ? "; pide credenciales" : "; sin credenciales");
    fflush(stdout);
  };
  options.port = static_cast<uint16_t>(port);
  if (!zelvo::kbserver::RunHttpListener(&service, options, on_bound)) {
    fprintf(stderr, "zkbserver: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  return 0;
}
