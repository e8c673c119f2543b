// MIME types of file names over Qt Core's view of the shared MIME-info database.
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include "platform/ui/shell.h"

namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

/// The last component of a path.
std::u16string_view LastComponent(std::u16string_view name) {
  const size_t slash = name.find_last_of(u'/');
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  return name;
}

}  // namespace

std::string MimeTypeOfFileName(std::u16string_view name) {
  name = LastComponent(name);
  // An empty name matches nothing; Qt would answer the default type for it too.
  if (name.empty()) return "application/octet-stream";
  const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(ToQString(name), QMimeDatabase::MatchExtension);
  return type.name().toStdString();
}

std::vector<std::string> MimeTypesOfFileName(std::u16string_view name) {
  std::vector<std::string> types;
  name = LastComponent(name);
  if (name.empty()) return types;
  const QMimeDatabase database;
  for (const QMimeType& type : database.mimeTypesForFileName(ToQString(name)))
    types.push_back(type.name().toStdString());
  return types;
}

bool MimeTypeInherits(const std::string& type, const std::string& ancestor) {
  const QMimeDatabase database;
  const QMimeType known = database.mimeTypeForName(QString::fromStdString(type));
  if (!known.isValid()) return false;
  return known.inherits(QString::fromStdString(ancestor));
}
