// The start of a desktop benchmark program: the component runtime, the error, object and
// knowledge base libraries registered in a registry sandbox for the program's life, then
// prepare (seeding and loading that stay out of every measurement) and the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/com/com_runtime.h"
#include "testing/registry_sandbox.h"

template <typename Prepare>
int RunDesktopBenchmarks(int argc, char** argv, Prepare prepare) {
  CoInitialize(nullptr);
  zelvo::testing::RegistrySandbox sandbox;
  sandbox.RegisterLibrary(ZERROR_PATH);
  sandbox.RegisterLibrary(ZCOMMON_PATH);
  sandbox.RegisterLibrary(ZIO_PATH);
  benchmark::Initialize(&argc, argv);
  prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
