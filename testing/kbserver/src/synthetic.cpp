/*
 * Builds a knowledge base of made-up records from a seed and hands it to the service to keep. One
 * generator supplies the random choices in a single pass, so the number and order of its draws
 * shape every record that follows. Folders and documents are remembered as they are made, and
 * later records take their parents and link ends from those lists, which means links point back to
 * records already in the result. SeedSynthetic passes the finished vector to Keep while it holds
 * the service's mutex.
 */
#include "testing/kbserver/src/synthetic.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "testing/kbserver/src/service.h"

namespace zelvo::kbserver {

namespace {

// splitmix64: the same sequence from the same seed on every platform (the standard library's
// distributions may differ between library versions).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1 from one draw. A zero n gives 0 without a draw, so the sequence does not move
  // on.
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

constexpr const char* kWords[] = {"calidad", "ventas",  "compras",  "logística", "clientes",  "proveedores",
                                  "stock",   "factura", "contrato", "norma",     "auditoría", "presupuesto"};
constexpr const char* kAreas[] = {"Comercial", "Operaciones", "Administración", "Calidad", "Sistemas"};
constexpr double kBaseDate = 44927;  // 1 January 2023

// Six digits with leading zeros let names sort by number: prefix "Carpeta" with 42 gives "Carpeta
// 000042".
std::string Numbered(const char* prefix, size_t i) {
  char text[64];
  snprintf(text, sizeof text, "%s %06zu", prefix, i);
  return text;
}

}  // namespace

std::vector<ObjectRecord> SyntheticRecords(size_t n, uint64_t seed) {
  // Cut down before reserve, so that a huge count cannot ask for more memory than the largest set
  // needs.
  n = std::min(n, kMaxSyntheticObjects);
  std::vector<ObjectRecord> records;
  records.reserve(n);
  Random random(seed);
  std::vector<ZID> folders, documents;
  const std::string id_prefix = "synthetic:" + std::to_string(seed) + ":";
  for (size_t i = 0; i < n; ++i) {
    ObjectRecord record;
    record.mask = ZMASK_ALL_READ_DEFAULT | ZMASK_CREATEUSER | ZMASK_UPDATEUSER;
    record.id = IdFromName(id_prefix + std::to_string(i));
    record.state = kAdminStateId;
    // Whole seconds turned into a fraction of days: a draw of 129600 is 1.5 days and gives
    // 44928.5. The update date adds to this one, so it is never earlier.
    record.create_date = kBaseDate + static_cast<double>(random.Below(700 * 86400)) / 86400.0;
    record.update_date = record.create_date + static_cast<double>(random.Below(30 * 86400)) / 86400.0;
    record.SetUtf8(ZPart::kCreateUser, "Generador");
    record.SetUtf8(ZPart::kUpdateUser, "Generador");
    // Drawn for the first record too, whose branch ignores it. Moving the draw would shift those
    // after it and change what a seed gives.
    const size_t kind = random.Below(100);
    // Being a folder in every case, the first record guarantees that folders is not empty when
    // later ones pick a parent.
    if (i == 0) {
      record.cls = ZKEY_FLD;
      record.parent = kRootFolderId;
      record.SetUtf8(ZPart::kName, "Sintético " + std::to_string(seed));
      record.SetUtf8(ZPart::kDescription, "Base de conocimiento generada para mediciones");
      folders.push_back(record.id);
    } else if (kind < 8) {
      record.cls = ZKEY_FLD;
      record.parent = folders[random.Below(folders.size())];
      record.SetUtf8(ZPart::kName, Numbered("Carpeta", i));
      folders.push_back(record.id);
    } else if (kind < 65 || documents.size() < 2) {
      // Kinds of 65 and above also come here until two documents exist, because a relation needs
      // two different ends.
      record.cls = IdFromText(".dc");
      record.parent = folders[random.Below(folders.size())];
      const char* word = kWords[random.Below(std::size(kWords))];
      record.SetUtf8(ZPart::kName, Numbered("Documento", i));
      record.SetUtf8(ZPart::kDescription, std::string("Documento sobre ") + word);
      record.SetUtf8(ZPart::kKeywords, std::string(word) + " " + kWords[random.Below(std::size(kWords))]);
      record.SetBytes(ZPart::kProperties, "<Properties><Property name=\"Area\" value=\"" +
                                              std::string(kAreas[random.Below(std::size(kAreas))]) +
                                              "\" type=\"String\"/><Property name=\"Revision\" value=\"" +
                                              std::to_string(1 + random.Below(9)) +
                                              "\" type=\"Int\"/></Properties>");
      if (random.Below(10) == 0) {
        std::string content;
        const size_t lines = 1 + random.Below(40);
        for (size_t line = 0; line < lines; ++line)
          content += Numbered("Renglón", line) + " sobre " + word + "\n";
        record.SetBytes(ZPart::kContent, content);
        record.format = IdFromText(".txt");
      }
      documents.push_back(record.id);
    } else {
      record.cls = IdFromText(random.Below(2) == 0 ? ".rreference" : ".rcontain");
      const size_t from = random.Below(documents.size());
      // Draws from one fewer than there are and steps over from, so no document is linked to
      // itself: with five documents and from 2, a draw of 2 becomes 3 and a draw of 1 stays 1.
      size_t to = random.Below(documents.size() - 1);
      if (to >= from) ++to;
      record.parent = documents[from];
      record.child = documents[to];
    }
    records.push_back(std::move(record));
  }
  return records;
}

bool Service::SeedSynthetic(size_t count, uint64_t seed, std::string* error) {
  std::lock_guard lock(mutex_);
  return Keep(SyntheticRecords(count, seed), error);
}

}  // namespace zelvo::kbserver
