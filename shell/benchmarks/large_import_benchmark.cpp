// IMPORT of one large file, as a user runs it: zcli connects to the stand-in server and imports
// the file into the root folder; what is measured is zcli's peak resident set (the kernel's
// count for the child), beside two floors of the same run:
//   - a process of this program that only reads the file into memory (the file held once);
//   - zcli that only connects (the program with its libraries and a connection).
// "extra_over_file" is zcli's peak above the connection's, over the file's size: 1 is the file
// held once; the wire form (the request's Base64) costs 4/3 more when it is held whole.
// Two cases: a file of 200 MB that the stand-in refuses (its body limit is 64 MB), and a file of
// 100 MB that it takes (its limit raised; the answer, which carries the record back, stays
// under the client's limit on answers). zcli's last lines say what the user was told.
// XMLTRANSFORM with a style sheet of 200 MB of small literal elements (a tree of gigabytes),
// which the command refuses within twice the transform's 256 MB: its peak and its time beside
// the process that only reads the file ("over_read_floor" is the peak over that floor's,
// "over_read_time" the time over the read's).
// Run: build/default/bin/shell_large_import_benchmarks
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/benchmarks/run_zcli.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
std::string g_self;

/// Writes a file of megabytes MiB of varied bytes (nothing a page could share).
bool WriteLargeFile(const std::string& path, size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint32_t x = 2463534242u;
  for (size_t m = 0; m < megabytes && out; ++m) {
    for (char& c : block) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  return static_cast<bool>(out);
}

/// The peak resident set of a process of this program that reads path whole into memory.
double ReadFloorMiB(const std::string& path) {
  const std::string flag = "--read-file=" + path;
  char* argv[] = {g_self.data(), const_cast<char*>(flag.c_str()), nullptr};
  rusage usage{};
  if (RunMeasured(g_self.c_str(), argv, {}, {}, &usage) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;
}

/// The last lines of a file, joined by " | ".
std::string LastLines(const std::string& path, size_t count) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::string joined;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    if (!joined.empty()) joined += " | ";
    joined += lines[i];
  }
  return joined;
}

void BM_ImportLargeFile(benchmark::State& state) {
  const auto megabytes = static_cast<size_t>(state.range(0));
  const bool accepted = state.range(1) != 0;
  zelvo::testing::RegistrySandbox sandbox;
  for (const char* library : {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZIMPORT_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH}) {
    if (FAILED(sandbox.RegisterLibrary(library))) {
      state.SkipWithError("a library does not register");
      return;
    }
  }
  const std::string file = sandbox.folder() + "/Grande.txt";
  if (!WriteLargeFile(file, megabytes)) {
    state.SkipWithError("the file could not be written");
    return;
  }
  zelvo::kbserver::ServerOptions options;
  options.record_calls = false;
  if (accepted) options.max_body_bytes = size_t{1} << 30;
  zelvo::kbserver::KbServer server(options);
  const std::string connect = "CONNECT " + server.BaseUrl() + "\n";
  const std::string connect_script = sandbox.folder() + "/connect.zs";
  std::ofstream(connect_script) << connect << "EXIT\n";
  const std::string script = sandbox.folder() + "/import.zs";
  std::ofstream(script) << connect << "IMPORT \"" << file << "\"\nEXIT\n";
  const std::string output = sandbox.folder() + "/zcli.out";

  rusage connected{};
  if (RunZcli(connect_script, {}, &connected) != 0) {
    state.SkipWithError("zcli does not connect");
    return;
  }
  const double floor = ReadFloorMiB(file);
  rusage imported{};
  int status = -1;
  for (auto _ : state) status = RunZcli(script, output, &imported);
  std::remove(file.c_str());

  const double file_mib = static_cast<double>(megabytes);
  const double connected_mib = static_cast<double>(connected.ru_maxrss) * 1024.0 / kMiB;
  const double peak_mib = static_cast<double>(imported.ru_maxrss) * 1024.0 / kMiB;
  state.counters["file_MiB"] = file_mib;
  state.counters["read_floor_MiB"] = floor;
  state.counters["connected_MiB"] = connected_mib;
  state.counters["import_peak_MiB"] = peak_mib;
  state.counters["extra_over_file"] = (peak_mib - connected_mib) / file_mib;
  state.counters["zcli_status"] = status;
  // What the user read at the end, and whether the object is there.
  size_t objects = 0;
  for (const zelvo::kbserver::ObjectRecord& record : server.Objects()) {
    if (record.Utf8(ZPart::kName) == "Grande") ++objects;
  }
  state.counters["objects_made"] = static_cast<double>(objects);
  state.SetLabel(LastLines(output, 2));
}
BENCHMARK(BM_ImportLargeFile)
    ->ArgNames({"MiB", "accepted"})
    ->Args({200, 0})
    ->Args({100, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_TransformLargeStyleSheet(benchmark::State& state) {
  const auto megabytes = static_cast<size_t>(state.range(0));
  zelvo::testing::RegistrySandbox sandbox;
  for (const char* library :
       {ZERROR_PATH, ZCOMMON_PATH, ZIO_PATH, ZIMPORT_PATH, ZXMLDGM_PATH, ZDIAGRAM_PATH}) {
    if (FAILED(sandbox.RegisterLibrary(library))) {
      state.SkipWithError("a library does not register");
      return;
    }
  }
  const std::string style = sandbox.folder() + "/grande.xsl";
  {
    std::ofstream out(style, std::ios::binary);
    out << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:template match=\"/\"><Raiz>";
    std::string block;
    while (block.size() < (size_t{1} << 20)) block += "<a/>";
    for (size_t m = 0; m < megabytes && out; ++m) out << block;
    out << "</Raiz></xsl:template></xsl:stylesheet>";
  }
  zelvo::kbserver::ServerOptions options;
  options.record_calls = false;
  options.seed_sample = true;
  zelvo::kbserver::KbServer server(options);
  const std::string script = sandbox.folder() + "/transform.zs";
  std::ofstream(script)
      << "CONNECT " << server.BaseUrl() << "\nSET PATH_XSL=" << sandbox.folder()
      << "\nXMLTRANSFORM \"/Andina Servicios S.A./Procesos/Gestión de Pedidos/Registrar pedido\""
      << " -x:grande.xsl\nEXIT\n";
  const std::string output = sandbox.folder() + "/zcli.out";

  const auto read_start = std::chrono::steady_clock::now();
  const double floor = ReadFloorMiB(style);
  const double read_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - read_start).count();
  rusage transformed{};
  int status = -1;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    status = RunZcli(script, output, &transformed);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::remove(style.c_str());

  const double peak_mib = static_cast<double>(transformed.ru_maxrss) * 1024.0 / kMiB;
  state.counters["style_MiB"] = static_cast<double>(megabytes);
  state.counters["read_floor_MiB"] = floor;
  state.counters["transform_peak_MiB"] = peak_mib;
  state.counters["over_read_floor"] = peak_mib / floor;
  state.counters["seconds"] = seconds;
  state.counters["over_read_time"] = seconds / read_seconds;
  state.counters["zcli_status"] = status;
  state.SetLabel(LastLines(output, 2));
}
BENCHMARK(BM_TransformLargeStyleSheet)
    ->ArgNames({"MiB"})
    ->Args({200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

/// --read-file=PATH: the floor's process. Reads the file into one block, touches it, ends.
int ReadFileWhole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, 0, SEEK_SET);
  auto* bytes = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (!bytes) return 1;
  off_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, static_cast<size_t>(size - done));
    if (n <= 0) return 1;
    done += n;
  }
  ::close(fd);
  unsigned sum = 0;
  for (off_t i = 0; i < size; i += 4096) sum += static_cast<unsigned char>(bytes[i]);
  std::free(bytes);
  return sum == 0xFFFFFFFFu ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (argc == 2 && strncmp(argv[1], "--read-file=", 12) == 0) return ReadFileWhole(argv[1] + 12);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
