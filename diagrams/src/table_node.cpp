/*
 * Shows a table object's XML content as a diagram of row and cell nodes and writes edits back into
 * that content. The root node loads the document into an IZXMLTable held by a TableGrid, which its
 * cells share; a cell keeps only its position and reads its attributes from the grid on demand. A
 * cell shows either plain text or, when its "ZID" attribute names a relation, the object at the
 * relation's child end. Edits of the table first check that the grid is writable, then change it
 * in memory and save the whole document through WriteBack. Inserting or deleting rows or columns
 * raises the grid's shape number, after which cells made earlier refuse changes.
 */
#include "diagrams/src/table_node.h"

#include <string_view>

#include "diagrams/src/list_node.h"
#include "diagrams/src/table_cells.h"
#include "diagrams/src/whole_objects.h"
#include "platform/com/stream.h"
#include "platform/xml/dom.h"

namespace zelvo::zdiagram {

namespace {

// The class of the relations that tie the table object, as parent, to the objects its cells show.
constexpr ZID kKeyInvoke = ZIdKey(".rinvoke");

/// What a table without document is written as.
constexpr std::string_view kEmptyTable = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TABLE/>\n";

/// The font a cell has unless it names all of its own.
constexpr char16_t kDefaultFace[] = u"Arial";
// Sizes are in ten-thousandths of a point, the scale of CY, so 8 points are 80000.
constexpr int64_t kDefaultSize = 8 * 10000;
constexpr SHORT kCharset = 1;

/// Whether the table's document holds a TABLE element (in any letter case).
bool DocumentHasTable(IZXMLTable* table) {
  // Works on what the table saves, parsed again by the DOM, because the row count alone does not
  // tell an empty TABLE from XML of another kind. A failure on the way counts as no TABLE.
  ComPtr<IStream> saved;
  if (FAILED(table->Save(saved.Out())) || !saved) return false;
  ComPtr<IXMLDOMDocument2> document;
  if (FAILED(CreateDomDocument(document.Out()))) return false;
  // Keeps the parser from fetching external DTDs or entities while it loads the document.
  document->put_resolveExternals(VARIANT_FALSE);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // A document that does not parse can come back with a success code, so loaded is tested as well.
  if (FAILED(document->load(Variant(static_cast<IUnknown*>(saved.Get())), &loaded)) || !loaded) return false;
  ComPtr<IXMLDOMNode> found;
  // XPath 1.0 has no upper-case function, hence translate. A search without a match returns
  // S_FALSE, which SUCCEEDED would let through.
  return document->selectSingleNode(
                     Bstr(u"//*[translate(name(), 'abcdefghijklmnopqrstuvwxyz', "
                          u"'ABCDEFGHIJKLMNOPQRSTUVWXYZ') = 'TABLE']")
                         .Get(),
                     found.Out()) == S_OK &&
         found;
}

/// A cell's boolean font attribute as a 16-bit number; false when it is missing or no number.
bool ReadFlag(IZXMLTable* table, LONG row, LONG column, const char16_t* name, BOOL* flag) {
  Bstr text;
  if (CellText(table, row, column, name, &text) != S_OK) return false;
  Variant value(text.View());
  // The text has to fit 16 bits: "2" reads as set, while "40000" overflows and counts as no
  // number.
  if (FAILED(VariantChangeTypeEx(&value, &value, LOCALE_INVARIANT, 0, VT_I2))) return false;
  *flag = value.iVal != 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TableGrid

HRESULT TableGrid::WriteBack() {
  // Saves the complete document, however small the change, and hands it to the workspace as the
  // new content of the table object.
  ComPtr<IStream> stream;
  HRESULT hr = table->Save(stream.Out());
  if (FAILED(hr)) return hr;
  if (!stream) {
    // The workspace never gets a null stream: the emptied table is an empty TABLE.
    hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(kEmptyTable.data(), static_cast<ULONG>(kEmptyTable.size()), &written);
    if (FAILED(hr)) return hr;
    // Writing left the position at the end; without the rewind, a reader starting at the current
    // position would find nothing.
    hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZWorkspace> workspace;
  hr = node_body::WorkspaceOf(content.Get(), &workspace);
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObject> update;
  hr = workspace->UpdateObject(table_object.Get(), update.Out());
  if (FAILED(hr)) return hr;
  return update->SetContent(stream.Get());
}

// ---------------------------------------------------------------------------------------------
// CZDgmTableNode

HRESULT CZDgmTableNode::FinalConstruct() {
  HRESULT hr = CZDgmNode::FinalConstruct();
  if (FAILED(hr)) return hr;
  // Each root node gets its own table, still empty here. Init loads the content into it, or leaves
  // it empty for an object without content.
  return CoCreateInstance(CLSID_ZXMLTable, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZXMLTable>(),
                          grid_->table.OutVoid());
}

// Ends in one of three ways: a table with its row and cell nodes, an empty table, or, for content
// that is not a table, a node without rows that refuses changes. The third also returns S_OK, so
// the diagram still opens.
HRESULT CZDgmTableNode::Init(IZObject* table_object, IZDgmSourcePrivate* content) {
  Link(nullptr, nullptr, 0, table_object, content);
  grid_->table_object = ComPtr<IZObject>(table_object);
  grid_->content = ComPtr<IZDgmSourcePrivate>(content);
  if (!table_object) return E_INVALIDARG;
  if (!content) return node_body::NotBound();
  IZXMLTable* table = grid_->table.Get();

  // The diagram reads its objects without their contents: the table's is read now.
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = content->GetWorkspace(workspace.Out());
  if (FAILED(hr)) return hr;
  hr = ReadObjectParts(workspace.Get(), table_object, ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  // An object without content is an empty table, to be filled.
  ULONG_PTR length = 0;
  // Only a length that was read and is 0 counts as empty; if the length cannot be read, the load
  // below decides.
  if (SUCCEEDED(table_object->GetLong(ZMASK_CONTENTLEN, &length)) && length == 0) return S_OK;
  ComPtr<IStream> stream;
  GUID stream_iid = IidOf<IStream>();
  hr = table_object->LoadObjectFromContent(&stream_iid, stream.OutVoid());
  // After this block hr covers two cases that are treated alike: no stream could be had, whatever
  // the code, or Load returned E_FAIL. Another code from Load, such as E_OUTOFMEMORY, ends the
  // build instead.
  if (SUCCEEDED(hr) && stream) {
    hr = table->Load(stream.Get());
    // E_FAIL is a document that does not parse; any other failure is the building's.
    if (FAILED(hr) && hr != E_FAIL) return hr;
  }
  // The method goes on to report success, so the error object a failed load may have left on the
  // thread is cleared; otherwise a later caller could take it for its own.
  if (FAILED(hr) || !stream) {
    // Content that cannot be read as a table: no rows, and nothing may overwrite it.
    SetErrorInfo(0, nullptr);
    grid_->writable = false;
    return S_OK;
  }
  LONG rows = 0;
  LONG columns = 0;
  hr = table->GetRows(&rows);
  if (SUCCEEDED(hr)) hr = table->GetColumns(&columns);
  if (FAILED(hr)) return hr;
  // Zero rows may mean an empty TABLE or well-formed XML of another kind. The second must not be
  // overwritten by a later save, so it is closed to changes. The extra parse is needed only in
  // this case.
  if (rows == 0 && !DocumentHasTable(table)) {
    grid_->writable = false;
    return S_OK;
  }

  // Fetched once and lent to each cell's Init, which looks up the relation its "ZID" names.
  ComPtr<IZObjects> objects;
  hr = content->QueryObjects(IidOf<IZObjects>(), objects.OutVoid());
  if (FAILED(hr)) return hr;
  for (LONG r = 0; r < rows; ++r) {
    ComPtr<CZDgmListNode> row;
    hr = CZDgmListNode::Create(&row);
    if (FAILED(hr)) return hr;
    hr = row->Init(AsDgmObject(), children_.Get(), r, nullptr, nullptr, nullptr, content, ZDISPNAME_NORMAL, true);
    // Comes before ChildList is read: the cells are added to that list and also receive it as
    // their list of siblings, which RowCells counts later.
    if (SUCCEEDED(hr)) hr = row->MakeChildren();
    if (FAILED(hr)) return hr;
    hr = children_->Add(row->AsDgmObject());
    if (FAILED(hr)) return hr;
    IZDgmObjects* cells = row->ChildList();
    for (LONG c = 0; c < columns; ++c) {
      ComPtr<CZDgmTableCellNode> cell;
      hr = CZDgmTableCellNode::Create(&cell);
      if (FAILED(hr)) return hr;
      // Each cell holds a share of the grid, so the table stays alive as long as a cell does, even
      // after the root node is released.
      hr = cell->Init(row->AsDgmObject(), cells, r, c, grid_, objects.Get());
      if (FAILED(hr)) return hr;
      // A row shorter than the others ends at its last cell.
      if (hr == S_FALSE) break;
      hr = cells->Add(cell->AsDgmObject());
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmTableNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // The root is not reached through a relation, so its own object is also its user object.
  return object_.CopyTo(value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableNode::SortObjects(IZDgmObjects*, LONG) { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE CZDgmTableNode::GetChildClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return node_body::NotBound();
  return content_->GetChildClasses(object_.Get(), value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableNode::GetRelationClasses(IZObjects** value) {
  // The out pointer is cleared even though the call is refused, so a caller that releases it does
  // no harm; null is accepted.
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

// Runs one change of rows or columns and saves it. The order matters: a failed change leaves shape
// alone, so existing cells stay usable, while a successful one raises it before saving, so old
// cells are refused even if the save fails. Cells made at shape 4, for example, fail CanChange
// once it is 5. No nodes are added or removed here; cells that can be edited again come from a new
// build.
template <class Change>
HRESULT CZDgmTableNode::ChangeShape(Change&& change) {
  if (!grid_->table) return node_body::NotBound();
  if (!grid_->writable) return E_UNEXPECTED;
  HRESULT hr = change(grid_->table.Get());
  if (FAILED(hr)) return hr;
  // Rows and columns moved: the cells made so far no longer name their cells.
  ++grid_->shape;
  return grid_->WriteBack();
}

HRESULT STDMETHODCALLTYPE CZDgmTableNode::InsertCells(LONG row, LONG rows, LONG column, LONG columns) {
  return ChangeShape([&](IZXMLTable* table) { return table->Insert(row, rows, column, columns); });
}

HRESULT STDMETHODCALLTYPE CZDgmTableNode::DeleteCells(LONG row, LONG rows, LONG column, LONG columns) {
  return ChangeShape([&](IZXMLTable* table) { return table->Delete(row, rows, column, columns); });
}

// root is set only on success. A null table object comes back as E_INVALIDARG from Init, while
// content that cannot be read as a table still gives a root, without rows.
HRESULT BuildTableRoot(IZObject* table_object, IZDgmSourcePrivate* content, ComPtr<IZDgmObject>* root) {
  if (!content) return node_body::NotBound();
  ComPtr<CZDgmTableNode> node;
  HRESULT hr = CZDgmTableNode::Create(&node);
  if (FAILED(hr)) return hr;
  hr = node->Init(table_object, content);
  if (FAILED(hr)) return hr;
  *root = ComPtr<IZDgmObject>(node->AsDgmObject());
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CZDgmTableCellNode

HRESULT CZDgmTableCellNode::Init(IZDgmObject* row_node, IZDgmObjects* row_cells, LONG row, LONG column,
                                 std::shared_ptr<TableGrid> grid, IZObjects* objects) {
  // Returns S_FALSE for a cell the table does not have, which ends the row in the caller's loop.
  // S_OK with object_ left null makes a plain text cell.
  grid_ = std::move(grid);
  row_ = row;
  // Remembers the layout for which row_ and the column are valid; CanChange compares it with the
  // grid's current one.
  shape_ = grid_->shape;
  // The column doubles as the child index. The caller adds cells from column 0 without gaps, so
  // child_index_ serves both as the table's column and as the place in the sibling list.
  Link(row_node, row_cells, column, nullptr, grid_->content.Get());
  Bstr text;
  HRESULT hr = CellText(grid_->table.Get(), row, column, u"ZID", &text);
  if (hr == E_INVALIDARG) return S_FALSE;
  // A cell whose "ZID" is missing or cannot be read is shown by its text instead of failing the
  // whole table.
  if (FAILED(hr) || hr == S_FALSE) return S_OK;
  ZID id{};
  if (!CellIdFromText(text.View(), &id) || !objects) return S_OK;
  // "ZID" holds the relation's identifier, not that of the object shown, so object_ becomes the
  // relation. If Find succeeds without a result, the cell stays a text cell.
  hr = objects->Find(id, object_.Out());
  return FAILED(hr) ? hr : S_OK;
}

// Has to pass before the cell writes to the table. With an outdated shape the position may belong
// to another cell: after a row is inserted at the top, a cell with row_ 2 would write into what
// used to be row 1.
HRESULT CZDgmTableCellNode::CanChange() const {
  return grid_ && grid_->writable && grid_->shape == shape_ ? S_OK : E_UNEXPECTED;
}

// Counts this row's own cells and not the table's columns, as a row may be shorter. Without a list
// the result is 0, which makes ClampSpan return 0.
LONG CZDgmTableCellNode::RowCells() const {
  LONG count = 0;
  if (!parent_children_ || FAILED(parent_children_->get_Count(&count))) return 0;
  return count;
}

// Saves after a single attribute. Methods that set several write them directly and call WriteBack
// once.
HRESULT CZDgmTableCellNode::SetNumber(const char16_t* name, int64_t value) {
  HRESULT hr = CanChange();
  if (FAILED(hr)) return hr;
  hr = SetCellNumber(grid_->table.Get(), row_, child_index_, name, value);
  if (FAILED(hr)) return hr;
  return grid_->WriteBack();
}

HRESULT CZDgmTableCellNode::WriteText(BSTR text) {
  HRESULT hr = CanChange();
  if (FAILED(hr)) return hr;
  hr = grid_->table->SetText(row_, child_index_, text);
  if (FAILED(hr)) return hr;
  return grid_->WriteBack();
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_Text(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object_) return grid_->table->GetText(row_, child_index_, value);
  // object_ is only the relation; the name shown is that of the object at its child end.
  ComPtr<IZObject> user;
  HRESULT hr = UserObject(&user);
  if (FAILED(hr)) return hr;
  return user->GetName(ZMASK_ID, ZDISPNAME_NORMAL, value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::put_Text(BSTR value) {
  // Only a text cell stores the new text in the table; with an object the base class handles it.
  return object_ ? CZDgmNode::put_Text(value) : WriteText(value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_Key(BSTR* value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_UserObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object_) return E_FAIL;
  return object_->GetObject(ZMASK_CHILD, value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_Multiline(VARIANT_BOOL* value) {
  // The answer is given twice, in value and as S_OK or S_FALSE, so a caller may pass null and go
  // by the result alone.
  const bool multiline = !object_;
  if (value) *value = multiline ? VARIANT_TRUE : VARIANT_FALSE;
  return multiline ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_ReadOnly(VARIANT_BOOL* value) { return False(value); }

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::InsertObjects(IZDgmObjects* objects, IZDgmObject* position,
                                                             LONG where) {
  HRESULT hr = CanChange();
  if (FAILED(hr)) return hr;
  // One code covers both refusals: a cell that already shows an object and, below, a drop of more
  // than one object. An empty drop succeeds and changes nothing.
  if (object_) return ZRaise(ZDGM_E_CELL_TAKEN);
  if (!objects) return E_INVALIDARG;
  ComPtr<IZObjects> users;
  hr = objects->get_UserObjects(users.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = users->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count > 1) return ZRaise(ZDGM_E_CELL_TAKEN);
  if (count == 0) return S_OK;
  ComPtr<IZObject> dropped;
  hr = users->get_Item(0, dropped.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> position_object;
  if (position) {
    hr = position->get_Object(position_object.Out());
    if (FAILED(hr)) return hr;
  }
  // The relation from the table object: the one there is (shown again when deleted), or a new
  // one.
  ComPtr<IZRelations> relations;
  hr = content_->QueryObjects(IidOf<IZRelations>(), relations.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> relation;
  hr = relations->FindRelation(kKeyInvoke, grid_->table_object.Get(), dropped.Get(), relation.Out());
  if (FAILED(hr)) return hr;
  if (relation) {
    // A relation that already exists is used again, and restored first if it was deleted. The same
    // object in two cells therefore shares one relation, which is why DeleteObject counts the
    // cells that name it.
    if (relation->IsDeleted() == S_OK) {
      hr = content_->RestoreObject(relation.Get());
      if (FAILED(hr)) return hr;
    }
  } else {
    ComPtr<IZObjects> created;
    // users holds exactly one object at this point, so the first item created is the relation for
    // this cell.
    hr = content_->InsertObjects(kKeyInvoke, grid_->table_object.Get(), users.Get(), position_object.Get(), where,
                                 created.Out());
    if (FAILED(hr)) return hr;
    if (!created) return E_FAIL;
    hr = created->get_Item(0, relation.Out());
    if (FAILED(hr)) return hr;
    if (!relation) return E_FAIL;
  }
  // The relation's identifier goes into the cell, and Init finds the relation by it when the
  // cell's node is next built.
  Bstr id;
  hr = relation->GetString(ZMASK_ID, id.Out());
  if (FAILED(hr)) return hr;
  hr = SetCellText(grid_->table.Get(), row_, child_index_, u"ZID", id.View());
  if (FAILED(hr)) return hr;
  // The cell shows the object from now on, not its former text.
  hr = grid_->table->SetText(row_, child_index_, nullptr);
  if (FAILED(hr)) return hr;
  return grid_->WriteBack();
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::MoveObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) {
  // Only the receiving cell is handled here; the cell the object came from is not touched.
  return InsertObjects(objects, position, where);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::DeleteObject() {
  HRESULT hr = CanChange();
  if (FAILED(hr)) return hr;
  if (!object_) return WriteText(nullptr);
  ZID id{};
  hr = object_->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  // Counted before this cell lets go of it: the relation goes only with the last cell that
  // names it, in whichever form.
  const LONG naming = CountCellsNaming(grid_->table.Get(), id);
  // CellIdFromText refuses an empty text, so the cell counts as a text cell when it is next built.
  hr = SetCellText(grid_->table.Get(), row_, child_index_, u"ZID", u"");
  if (FAILED(hr)) return hr;
  // Saved before the relation is deleted: if the save fails, the relation is still there for the
  // stored document that names it.
  hr = grid_->WriteBack();
  if (FAILED(hr)) return hr;
  // With the relation named in two cells, the first deletion counts 2 and keeps it; the second
  // counts 1 and goes on to delete it.
  if (naming > 1) return S_OK;
  return content_->DeleteObject(object_.Get());
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::GetChildClasses(IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!content_) return node_body::NotBound();
  // Asks for the table object's classes, since InsertObjects relates a dropped object to the table
  // and not to the cell.
  return content_->GetChildClasses(grid_->table_object.Get(), value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::GetRelationClasses(IZObjects** value) {
  if (value) *value = nullptr;
  return E_UNEXPECTED;
}

// IZLayout

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_ForeColor(OLE_COLOR* value) {
  if (!value) return E_POINTER;
  // Read as unsigned because system colours have the high bit set: 2147483653 (0x80000005) would
  // overflow a LONG. Without the attribute the text is black.
  return CellULong(grid_->table.Get(), row_, child_index_, u"ForeColor", 0, value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::put_ForeColor(OLE_COLOR value) {
  return SetNumber(u"ForeColor", value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_FillColor(OLE_COLOR* value) {
  if (!value) return E_POINTER;
  return CellULong(grid_->table.Get(), row_, child_index_, u"FillColor", 0xFFFFFF, value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::put_FillColor(OLE_COLOR value) {
  return SetNumber(u"FillColor", value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_Alignment(SHORT* value) {
  if (!value) return E_POINTER;
  *value = 0;
  LONG read = 0;
  HRESULT hr = CellLong(grid_->table.Get(), row_, child_index_, u"Alignment", 0, &read);
  if (FAILED(hr)) return hr;
  // Checked before narrowing: 40000 would otherwise turn into -25536.
  if (read < -32768 || read > 32767) return DISP_E_OVERFLOW;
  *value = static_cast<SHORT>(read);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::put_Alignment(SHORT value) { return SetNumber(u"Alignment", value); }

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_Font(IFontDisp** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  IZXMLTable* table = grid_->table.Get();
  Bstr face;
  Bstr size_text;
  CY size{};
  BOOL italic = FALSE;
  BOOL bold = FALSE;
  BOOL strikethrough = FALSE;
  BOOL underline = FALSE;
  // All or nothing: if one of the six attributes is missing or unreadable, the whole default font
  // is used. A cell with Face and Size but no Underline shows in Arial 8.
  const bool own = CellText(table, row_, child_index_, u"Face", &face) == S_OK &&
                   CellText(table, row_, child_index_, u"Size", &size_text) == S_OK &&
                   SizeFromText(size_text.View(), &size) && ReadFlag(table, row_, child_index_, u"Italic", &italic) &&
                   ReadFlag(table, row_, child_index_, u"Bold", &bold) &&
                   ReadFlag(table, row_, child_index_, u"Strikethrough", &strikethrough) &&
                   ReadFlag(table, row_, child_index_, u"Underline", &underline);
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof(FONTDESC);
  desc.sCharset = kCharset;
  if (own) {
    // Points into face's buffer, so face has to live until the font is created below.
    desc.lpstrName = face.Get();
    desc.cySize = size;
    desc.sWeight = bold ? 700 : 400;
    desc.fItalic = italic;
    desc.fUnderline = underline;
    desc.fStrikethrough = strikethrough;
  } else {
    desc.lpstrName = const_cast<LPOLESTR>(kDefaultFace);
    desc.cySize.int64 = kDefaultSize;
    desc.sWeight = 400;
  }
  return OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), reinterpret_cast<void**>(value));
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::put_Font(IFontDisp* value) {
  if (!value) return E_INVALIDARG;
  ComPtr<IFont> font;
  HRESULT hr = value->QueryInterface(font.Out());
  if (FAILED(hr)) return hr;
  // Works on a copy of the caller's font; putref_Font then reads its values into the cell and
  // keeps no reference to it.
  ComPtr<IFont> copy;
  hr = font->Clone(copy.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IFontDisp> copy_disp;
  hr = copy->QueryInterface(copy_disp.Out());
  if (FAILED(hr)) return hr;
  return putref_Font(copy_disp.Get());
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::putref_Font(IFontDisp* value) {
  if (!value) return E_INVALIDARG;
  HRESULT hr = CanChange();
  if (FAILED(hr)) return hr;
  ComPtr<IFont> font;
  hr = value->QueryInterface(font.Out());
  if (FAILED(hr)) return hr;
  Bstr face;
  CY size{};
  BOOL italic = FALSE;
  BOOL bold = FALSE;
  BOOL strikethrough = FALSE;
  BOOL underline = FALSE;
  // All properties are read before the first write, so a font that fails to answer leaves the
  // table unchanged.
  hr = font->get_Name(face.Out());
  if (SUCCEEDED(hr)) hr = font->get_Size(&size);
  if (SUCCEEDED(hr)) hr = font->get_Italic(&italic);
  if (SUCCEEDED(hr)) hr = font->get_Bold(&bold);
  if (SUCCEEDED(hr)) hr = font->get_Strikethrough(&strikethrough);
  if (SUCCEEDED(hr)) hr = font->get_Underline(&underline);
  if (FAILED(hr)) return hr;
  IZXMLTable* table = grid_->table.Get();
  // All six attributes are written, as get_Font ignores an incomplete set. The size is rounded to
  // hundredths on the way: 8.255 points are stored as 8.26 and read back as 82600.
  hr = SetCellText(table, row_, child_index_, u"Face", face.View());
  if (SUCCEEDED(hr)) hr = SetCellText(table, row_, child_index_, u"Size", SizeText(size));
  if (SUCCEEDED(hr)) hr = SetCellNumber(table, row_, child_index_, u"Italic", italic ? 1 : 0);
  if (SUCCEEDED(hr)) hr = SetCellNumber(table, row_, child_index_, u"Bold", bold ? 1 : 0);
  if (SUCCEEDED(hr)) hr = SetCellNumber(table, row_, child_index_, u"Strikethrough", strikethrough ? 1 : 0);
  if (SUCCEEDED(hr)) hr = SetCellNumber(table, row_, child_index_, u"Underline", underline ? 1 : 0);
  if (FAILED(hr)) return hr;
  return grid_->WriteBack();
}

// IZSize

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_CX(LONG* value) {
  if (!value) return E_POINTER;
  return CellLong(grid_->table.Get(), row_, child_index_, u"CX", 0, value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::put_CX(LONG value) {
  if (value < 0) return E_INVALIDARG;
  return SetNumber(u"CX", value);
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::get_CY(LONG* value) {
  if (value) *value = 0;
  // A cell keeps a width but no height, so both reading and setting CY are refused.
  return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::put_CY(LONG) { return E_UNEXPECTED; }

// IZPoint

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::GetPoint(tagPOINT* value) {
  if (!value) return E_POINTER;
  *value = tagPOINT{};
  IZXMLTable* table = grid_->table.Get();
  LONG x = 0;
  LONG y = 0;
  HRESULT hr = CellLong(table, row_, child_index_, u"X", 0, &x);
  if (SUCCEEDED(hr)) hr = CellLong(table, row_, child_index_, u"Y", 0, &y);
  if (FAILED(hr)) return hr;
  LONG rows = 0;
  hr = table->GetRows(&rows);
  if (FAILED(hr)) return hr;
  // The spans count cells beyond this one and are cut to the grid as they are read. In column 1 of
  // a row of 4 cells, a stored X of 5 gives 4 - 1 - 1 = 2, covering columns 2 and 3.
  value->x = ClampSpan(child_index_, x, RowCells());
  value->y = ClampSpan(row_, y, rows);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZDgmTableCellNode::SetPoint(tagPOINT value) {
  if (value.x < 0 || value.y < 0) return E_INVALIDARG;
  HRESULT hr = CanChange();
  if (FAILED(hr)) return hr;
  const LONG x = ClampSpan(child_index_, value.x, RowCells());
  // The former span, already cut to the row, shows which columns were covered before.
  tagPOINT current{};
  hr = GetPoint(&current);
  if (FAILED(hr)) return hr;
  // The cells the wider span newly covers are emptied; the cells beyond it stay as they are.
  for (LONG column = child_index_ + current.x + 1; column <= child_index_ + x; ++column) {
    ComPtr<IZDgmObject> covered;
    hr = parent_children_->get_Item(column, covered.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmNode> node;
    hr = covered->QueryInterface(node.Out());
    if (FAILED(hr)) return hr;
    // Each covered cell clears and saves itself, and deletes its relation if no other cell names
    // it; a failure stops here, before the new span is stored.
    hr = node->DeleteObject();
    if (FAILED(hr)) return hr;
  }
  IZXMLTable* table = grid_->table.Get();
  hr = SetCellNumber(table, row_, child_index_, u"X", x);
  // X is stored already cut to the row; Y is stored as given, and GetPoint cuts it to the rows
  // present when it is read.
  if (SUCCEEDED(hr)) hr = SetCellNumber(table, row_, child_index_, u"Y", value.y);
  if (FAILED(hr)) return hr;
  return grid_->WriteBack();
}

}  // namespace zelvo::zdiagram
