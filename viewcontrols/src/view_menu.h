// The context menus of the views: the view menu (resource 210) for the view's target and the
// object menu (resource 211) for a clicked object, completed for the object they are shown for
// with delete, restore, undo and apply items, an item that opens the object's own folder, the
// import and export plug-ins of a folder, and a "Nuevo" submenu of the classes that can be
// created under the object with an empty popup for their object templates, filled when it
// opens. The states of the items come from the view's own IZViewCommand.
#pragma once

#include <cstdint>

#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zctldgm/zctldgm.h"
#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/ui/menus.h"

namespace zelvo::zctldgm {

/// The menu resources.
constexpr UINT kViewMenuResource = 210;
constexpr UINT kObjectMenuResource = 211;

/// Identifiers of the menu items, those of the resources and those added at run time.
enum ViewMenuItem : UINT {
  kMenuInsert = 32771,
  kMenuDelete = 32772,
  kMenuRename = 32774,
  kMenuProperties = 32775,
  kMenuViewLarge = 32776,
  kMenuViewSmall = 32777,
  kMenuViewShape = 32778,
  kMenuViewGrid = 32779,
  kMenuDgmFormat = 32780,
  kMenuRestore = 32781,
  kMenuUndo = 32782,
  kMenuOpen = 32783,
  kMenuOpenFolder = 32784,
  kMenuRelations = 32785,
  kMenuApplyState = 32786,
  kMenuPrint = 32788,
  kMenuMerge = 32789,
  kMenuFormat = 32790,
  kMenuLock = 32791,
  kMenuPageSetup = 32792,
  kMenuConvert = 32794,
  kMenuQueueHistory = 32795,
  kMenuOrder = 32796,
  kMenuSearch = 32797,
};

/// The ranges of numbered items: class k of "Nuevo", import and export plug-in k, template k.
/// Each list is cut to its range so that no identifier falls into the next one.
constexpr UINT kFirstClassItem = 150;
constexpr LONG kMaxClassItems = 40;
constexpr UINT kFirstImportItem = 190;
constexpr UINT kFirstExportItem = 200;
constexpr LONG kMaxTransferItems = 10;
constexpr UINT kFirstTemplateItem = 300;
constexpr LONG kMaxTemplateItems = 151;

/// The strings of the items added at run time.
enum ViewMenuString : UINT {
  kStringImport = 138,
  kStringExport = 139,
  kStringDelete = 140,
  kStringRestore = 141,
  kStringUndo = 142,
  kStringNew = 143,
  kStringApply = 144,
  kStringTemplates = 148,
  kStringOpenFolder = 149,
  kStringQueueHistory = 245,
};

/// The fields a template query adds for a copy (ZMASK_CONTENT | ZMASK_PROPERTIES).
constexpr ULONG kTemplateCopyFields = 0x80200;

/// The builder of one right click's menu. It is told whether the view is read-only, builds one
/// menu, then sets the states of its first popup; the menu it hands out is the caller's to
/// destroy. Failures while adding items leave the menu as far as it was built.
class CZViewMenu {
 public:
  CZViewMenu() = default;
  explicit CZViewMenu(bool read_only) : read_only_(read_only) {}

  bool read_only() const { return read_only_; }
  /// Whether the object menu's object can be converted: its format is ".htm" or it is a folder.
  /// False until BuildObjectMenu finds so.
  bool convertible() const { return convertible_; }

  /// The view menu for the view's command target: a folder gets its import and export
  /// plug-ins, and every target the "Nuevo" submenu. Null when the resource is missing.
  HMENU BuildViewMenu(IZDgmObject* target);
  /// The object menu for a clicked object; view is the control (asked for IZViewDiagram to find
  /// the diagram's root). Null when the resource is missing.
  HMENU BuildObjectMenu(IZDgmObject* object, IZViewCommand* view);
  /// Sets the states of the standard items of popup from view's UpdateCommand: greyed unless
  /// enabled, checked when latched; "&Convertir" greyed too for an object that cannot be
  /// converted. An item whose command fails, or that the popup lacks, is left as it is.
  void UpdateMenuStates(HMENU popup, IZViewCommand* view) const;

  /// Inserts the "Nuevo" submenu (the classes of the object's GetRelationClasses, at most
  /// kMaxClassItems, from kFirstClassItem, under an empty "Objetos &Plantilla" popup marked
  /// "TMP1") in front of "&Propiedades", with a separator after it. S_FALSE and nothing added
  /// for a read-only view, an object that is no diagram node or one without classes; the
  /// failure of GetRelationClasses; the Win32 error as an HRESULT when the menus cannot be
  /// inserted or marked.
  HRESULT AddNewMenu(HMENU menu, IZDgmObject* object);
  /// Inserts in front of "&Propiedades" a popup titled with string title that lists the
  /// plug-ins of the transfer manager clsid (ZImport or ZExport), at most kMaxTransferItems,
  /// from identifier first. Returns the manager's creation failure (REGDB_E_CLASSNOTREG while
  /// none is installed), raises and returns 0xC1000043 when it has no plug-in, and returns the
  /// first failing GetDescription; nothing is inserted then.
  HRESULT AddTransferMenu(const CLSID& clsid, UINT first, UINT title, HMENU menu);
  /// Inserts item i of objects at position i of popup with identifier first + i, its text the
  /// object's own name, for i below the count and below limit. An item that cannot be read or
  /// named is left out; the others keep their identifiers. Always S_OK.
  static HRESULT FillObjectMenu(HMENU popup, UINT first, IZObjects* objects, LONG limit);

  /// The object templates of classes: the objects of the workspace's "ObjectTemplate" system
  /// folder whose class is one of classes, read with zlvReadDefault. with_content adds the
  /// Content and Properties parts (a template about to be copied); without, they are left out
  /// (a menu's list). Every step's failure is returned; a workspace without the folder answers
  /// what IZSystemObjects::GetObject answers.
  static HRESULT ReadObjectTemplates(IZWorkspace* workspace, bool with_content, IZObjects* classes,
                                     IZObjects** templates);

 private:
  // Inserts a text item of string id in front of "&Propiedades".
  bool InsertStringItem(HMENU menu, UINT id, UINT string_id);
  // The "Abrir <class of the parent>" item for an object shown away from its own folder.
  void AddOpenFolderItem(HMENU menu, IZObject* user_object, IZViewCommand* view);
  // Both transfer submenus of a folder; true when either was inserted.
  bool AddTransferMenus(HMENU menu, bool clear_errors);

  bool read_only_ = true;
  bool convertible_ = false;
};

}  // namespace zelvo::zctldgm
