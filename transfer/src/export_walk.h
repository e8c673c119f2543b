// The export walk: every object of a subtree handed to an export plug-in as a record, parents
// before children, the target the plug-in answers for an object becoming its children's.
// Shortcuts (".lnk") are followed to their object; a shortcut that leads to an object or a
// shortcut already walked in the run is skipped with a log line, so shortcut cycles end. The
// walk asks before overwriting what is already at the target and stops at "&Cancelar".
#pragma once

#include <string>
#include <vector>

#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zimport/zimport.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "transfer/src/id_set.h"
#include "transfer/src/transfer_manager.h"

namespace zelvo::zimport {

/// Levels below the walk's first object that are entered; deeper objects are left out with a
/// log line.
inline constexpr int kMaxExportDepth = 256;

class ExportWalk {
 public:
  /// portal: the portal address with its "/"; state_parameter: what goes in front of "Id="
  /// (StateParameter). The core supplies the workspace, ShowWindow, the log and the flags.
  ExportWalk(TransferCore& core, IZExternalExport* plug_in, std::string portal, std::string state_parameter);
  ExportWalk(const ExportWalk&) = delete;
  ExportWalk& operator=(const ExportWalk&) = delete;

  /// The child query: a read of the children of parent by the parameter "Parent", with the
  /// content.
  [[nodiscard]] HRESULT Prepare(IZObject* parent);
  /// Walks object and its subtree under target. What is left out that was meant to go is named
  /// in the log and counted with the core (CountNotTransferred): an object the plug-in fails
  /// on and its subtree (the walk goes on with the next object), what lies below the depth
  /// bound, an object without a path to ask about; what lies below an object that is not a
  /// folder (relations among it) is named and counted apart (CountNotInFolder), left out by
  /// design; a skip the user chose or a cycle is not. Without a window, the line of an object
  /// whose file was there already and is kept says so.
  /// The first failure of a read ends the walk and is returned; "&Cancelar" ends it with S_OK
  /// and cancelled() true.
  [[nodiscard]] HRESULT Run(IZObject* object, BSTR target);

  bool cancelled() const { return core_.cancelled(); }

 private:
  /// Walks object under target; an object written (or kept) that takes no children is added to
  /// leaves, whose children the caller names and counts once the siblings are done.
  HRESULT Walk(IZObject* object, BSTR target, int depth, std::vector<ComPtr<IZObject>>* leaves);
  /// A shortcut: the object it names, walked under the same target.
  HRESULT WalkShortcut(IZObject* shortcut, BSTR target, int depth, std::vector<ComPtr<IZObject>>* leaves);
  /// Whether record (of object) goes out under target: S_OK yes (a folder already there is
  /// entered when nobody can be asked), S_FALSE when it and its subtree are skipped (something
  /// there and no replace, "&Cancelar", or no path to name in the question, which is left out).
  /// *kept: skipped because it is there and nobody could be asked.
  HRESULT Decide(IZObject* object, PZPERSIST record, BSTR target, bool* kept);
  /// The object whose identifier object's field mask names (*id), read with its content;
  /// S_FALSE with null when the server has no such object.
  HRESULT ReadWithContent(IZObject* object, ULONG mask, ZID* id, ComPtr<IZObject>* found);
  void Log(std::u16string_view text, IZObject* object);
  /// Log, and one object more counted as not exported (as not in a folder for kBelowNotFolder).
  void LeaveOut(std::u16string_view text, IZObject* object);
  /// LeaveOut for an object the plug-in failed on, the failure's code in the line.
  void Fail(HRESULT failure, IZObject* object);
  /// The children of object read with the child query, as relations to walk; S_FALSE with none.
  HRESULT ReadChildren(IZObject* object, ComPtr<IZRelations>* relations);
  /// LeaveOut with text for every object below object, read level by level.
  [[nodiscard]] HRESULT LeaveOutBelow(IZObject* object, std::u16string_view text);
  /// LeaveOut for every object below leaves, objects that take no children: their children
  /// are read a few hundred parents at a time.
  [[nodiscard]] HRESULT LeaveOutBelowLeaves(const std::vector<ComPtr<IZObject>>& leaves);

  TransferCore& core_;
  IZWorkspace* workspace_;
  IZExternalExport* plug_in_;
  const std::string portal_;
  const std::string state_parameter_;
  ComPtr<IZQL> children_;
  ComPtr<IZParameters> parameters_;
  ComPtr<IZParameter> parent_parameter_;
  /// Objects and shortcuts walked in the run (the current path among them): a shortcut to one
  /// of them is a cycle or a repeat and is not followed.
  IdSet walked_;
  /// Objects named and counted as left out below another, each once in the run (an object
  /// reached through a shortcut is reached twice).
  IdSet left_out_;
};

}  // namespace zelvo::zimport
