// Walking every member of every set of a manual of 100,000 records through the reader, beside
// its floor: the same memberships read from the manual's SQLite file by one plain query in set
// order.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/sql_database.h"
#include "platform/sys/text.h"
#include "zlvmig/src/manual_db.h"
#include "zlvmig/src/manual_format.h"
#include "zlvmig/src/zlv_database.h"

namespace zelvo::zlvmig {
namespace {

// 10,000 owners, each with 9 members in one of two sets: 100,000 records, 90,000 memberships.
constexpr DbAddress kOwners = 10'000;
constexpr DbAddress kMembersPerOwner = 9;
constexpr int kSets[] = {20024, 20030};

struct Manual {
  std::string folder;
  std::vector<std::pair<DbAddress, int>> owner_sets;

  Manual() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zlvmig-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    ManualWriter writer;
    if (FAILED(writer.Create(ManualDatabaseFile(folder + "/" + std::string(kDatabaseName))))) std::abort();
    HRESULT hr = writer.AddLayout(kObjectRecordType, kObjectRecordSize);
    std::vector<uint8_t> object(kObjectRecordSize, 0), link(8, 0);
    DbAddress address = 1;
    for (DbAddress o = 0; o < kOwners && SUCCEEDED(hr); ++o, ++address)
      hr = writer.AddRecord(address, kObjectRecordType, object);
    for (; address <= kOwners * (kMembersPerOwner + 1) && SUCCEEDED(hr); ++address)
      hr = writer.AddRecord(address, 10021, link);
    // Memberships go in in key order, as the builder writes them.
    for (int set : kSets) {
      for (DbAddress owner = 1; owner <= kOwners && SUCCEEDED(hr); ++owner) {
        if (static_cast<int>(owner % 2) != (set == kSets[0] ? 1 : 0)) continue;
        owner_sets.emplace_back(owner, set);
        for (DbAddress m = 0; m < kMembersPerOwner && SUCCEEDED(hr); ++m)
          hr = writer.AddMember(set, owner, kOwners + (owner - 1) * kMembersPerOwner + m + 1, m + 1);
      }
    }
    if (SUCCEEDED(hr)) hr = writer.Finish();
    if (FAILED(hr)) std::abort();
  }
  ~Manual() { std::filesystem::remove_all(folder); }
};

const Manual& TheManual() {
  static const Manual manual;
  return manual;
}

// The floor: every membership's member read by one plain query in set order, summed.
bool FloorSum(SqlStatement& query, uint64_t* sum) {
  *sum = 0;
  query.Reset();
  HRESULT hr;
  while ((hr = query.Step()) == S_OK) *sum += static_cast<uint64_t>(query.ColumnInt64(0));
  return hr == S_FALSE;
}

bool OpenFloor(const Manual& manual, SqlDatabase* db, SqlStatement* query) {
  return SUCCEEDED(db->Open(ManualDatabaseFile(manual.folder + "/" + std::string(kDatabaseName)),
                            SqlDatabase::Mode::kReadOnly)) &&
         SUCCEEDED(db->Prepare("SELECT member FROM memberships ORDER BY set_id, owner, position", query));
}

// What the floor sums to, read once: a walk that sums to anything else has not visited every
// member exactly once.
uint64_t TheFloorSum() {
  static const uint64_t sum = [] {
    SqlDatabase db;
    SqlStatement query;
    uint64_t total = 0;
    if (!OpenFloor(TheManual(), &db, &query) || !FloorSum(query, &total)) std::abort();
    return total;
  }();
  return sum;
}

void BM_WalkEverySetThroughTheReader(benchmark::State& state) {
  const Manual& manual = TheManual();
  ZZLVDatabase db;
  if (FAILED(db.Open(Bstr(Utf8ToUtf16(manual.folder)).Get()))) {
    state.SkipWithError("open failed");
    return;
  }
  const uint64_t floor_sum = TheFloorSum();
  for (auto _ : state) {
    uint64_t sum = 0;
    HRESULT hr = S_OK;
    for (const auto& [owner, set] : manual.owner_sets) {
      DbAddress member = 0;
      hr = db.FirstMember(owner, set, &member);
      while (SUCCEEDED(hr) && member) {
        sum += member;
        hr = db.NextMember(member, set, &member);
      }
      if (FAILED(hr)) break;
    }
    benchmark::DoNotOptimize(sum);
    if (FAILED(hr) || sum != floor_sum) {
      state.SkipWithError(FAILED(hr) ? "the walk failed" : "the walk's sum is not the floor's");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kOwners * kMembersPerOwner);
}
BENCHMARK(BM_WalkEverySetThroughTheReader)->Unit(benchmark::kMillisecond);

void BM_Floor_OneQueryInSetOrder(benchmark::State& state) {
  const Manual& manual = TheManual();
  SqlDatabase db;
  SqlStatement query;
  if (!OpenFloor(manual, &db, &query)) {
    state.SkipWithError("open failed");
    return;
  }
  const uint64_t floor_sum = TheFloorSum();
  for (auto _ : state) {
    uint64_t sum = 0;
    const bool read = FloorSum(query, &sum);
    benchmark::DoNotOptimize(sum);
    if (!read || sum != floor_sum) {
      state.SkipWithError("the query failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kOwners * kMembersPerOwner);
}
BENCHMARK(BM_Floor_OneQueryInSetOrder)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvo::zlvmig

BENCHMARK_MAIN();
